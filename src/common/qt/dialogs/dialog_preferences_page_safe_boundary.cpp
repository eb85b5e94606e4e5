/*
 * Edits the "safe_boundary" settings: a visibility check box and two 0..100 spin boxes for size
 * and opacity, with opacity stepping by 10. Load and save use these three keys. ResetSettings
 * works differently: it only copies the current view's visibility into the check box and leaves
 * the loaded size and opacity alone. A note on the page says a new size shows only in a new
 * canvas.
 */
#include "common/qt/dialogs/dialog_preferences_page_safe_boundary.h"

#include "common/painter/app/settings.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/view/viewport.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

DialogPreferencesPageSafeBoundary::DialogPreferencesPageSafeBoundary(QWidget* parent)
    : DialogPreferencesPageInterface(parent)
{
    QVBoxLayout* column = PageColumn("DialogPreferencesPageSafeBoundary");
    QWidget* main = column->parentWidget();
    column->setSpacing(10);
    mpVisible = new QCheckBox(tr("Visible"), main);
    mpVisible->setObjectName("checkboxSafeBoundaryVisible");
    column->addWidget(mpVisible);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(0);
    // fixed gives the name column a 50×22 size so both rows line up. The "%" labels and the note
    // size freely.
    auto label = [main](char const* name, QString const& text, bool fixed) {
        auto* l = new QLabel(text, main);
        l->setObjectName(name);
        if (fixed)
            l->setFixedSize(50, 22);
        return l;
    };
    // Both spin boxes take 0..100; step is the amount the arrows change the value by.
    auto spin = [main](char const* name, int step) {
        auto* s = new QSpinBox(main);
        s->setObjectName(name);
        s->setRange(0, 100);
        s->setSingleStep(step);
        s->setFixedSize(45, 22);
        return s;
    };
    mpSize = spin("spinboxSafeBoundarySize", 1);
    mpOpacity = spin("spinboxSafeBoundaryOpacity", 10);
    grid->addWidget(label("label", tr("Size"), true), 0, 0);
    grid->addWidget(mpSize, 0, 1);
    grid->addWidget(label("label_2", "%", false), 0, 2);
    grid->addWidget(label("label_4", tr("Opacity"), true), 1, 0);
    grid->addWidget(mpOpacity, 1, 1);
    grid->addWidget(label("label_5", "%", false), 1, 2);
    column->addLayout(grid);
    column->addWidget(label("label_26", tr("New size will be visible in a new canvas."), false));
    column->addStretch(1);
    QMetaObject::connectSlotsByName(this);
}

void DialogPreferencesPageSafeBoundary::LoadSettings()
{
    Settings settings;
    settings.beginGroup("safe_boundary");
    // The bounds come from the spin box itself (0..100), so the range is defined in one place. The
    // fallback is 10.
    mpSize->setValue(settings.ReadInt("size_percent", mpSize->minimum(), mpSize->maximum(), 10));
    mpVisible->setChecked(settings.value("visible").toBool());
    // Same bounds; the fallback is 20.
    mpOpacity->setValue(settings.ReadInt("opacity", mpOpacity->minimum(), mpOpacity->maximum(), 20));
    settings.endGroup();
}

void DialogPreferencesPageSafeBoundary::SaveSettings()
{
    Settings settings;
    settings.beginGroup("safe_boundary");
    settings.setValue("size_percent", mpSize->value());
    settings.setValue("visible", mpVisible->isChecked());
    // Opacity is written as a floating-point number, for example 20 becomes 20.0.
    settings.setValue("opacity", double(mpOpacity->value()));
    settings.endGroup();
    settings.sync();
}

void DialogPreferencesPageSafeBoundary::ResetSettings()
{
    // mpPainter stays null until the dialog sets it, and the view may be missing too. In either
    // case the check box keeps its loaded state.
    Viewport* viewport = mpPainter ? mpPainter->GetViewport() : nullptr;
    if (viewport)
        mpVisible->setChecked(viewport->IsSafeBoundaryVisible());
}
