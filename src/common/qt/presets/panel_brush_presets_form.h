/*
 * Builds the widget tree of the brush presets panel: a preset grid on top, and under it a row with
 * two check boxes, a stretching gap and three icon buttons. setupUi must run once on the panel
 * before any member pointer is read. It creates every child with the panel or its inner widget as
 * parent, so Qt deletes them together with the panel. It ends by setting the visible texts through
 * retranslateUi and by linking the buttons' signals to the panel's slots by object name.
 */
#pragma once

#include "common/qt/presets/brush_presets_view.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWidget>

// The widget tree of the brush presets panel, built the way a generated form builds it.
class Ui_PanelBrushPresets
{
public:
    QVBoxLayout* verticalLayout;
    BrushPresetsView* tableView;
    QHBoxLayout* horizontalLayout;
    QWidget* widget;
    QVBoxLayout* verticalLayout_2;
    QCheckBox* checkboxUseColor;
    QCheckBox* checkboxUseBlendingMode;
    QPushButton* buttonShare;
    QPushButton* buttonNew;
    QPushButton* buttonDelete;

    // Called once per panel, as the fields are plain pointers that are overwritten, not freed, by
    // a second call.
    void setupUi(QWidget* panel)
    {
        panel->setObjectName(QStringLiteral("PanelBrushPresets"));
        panel->resize(228, 300);
        QFont font(QStringLiteral("Ubuntu"), 9);
        font.setStyleStrategy(QFont::PreferAntialias);
        panel->setFont(font);
        panel->setStyleSheet(QString());
        verticalLayout = new QVBoxLayout(panel);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        verticalLayout->setSpacing(5);
        verticalLayout->setContentsMargins(2, 5, 2, 5);
        tableView = new BrushPresetsView(panel);
        tableView->setObjectName(QStringLiteral("tableView"));
        tableView->setFocusPolicy(Qt::ClickFocus);
        // InternalMove lets presets be reordered by dragging within the grid, not dropped in from
        // outside.
        tableView->setDragDropMode(QAbstractItemView::InternalMove);
        verticalLayout->addWidget(tableView);
        horizontalLayout = new QHBoxLayout();
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        horizontalLayout->setSpacing(4);
        horizontalLayout->setContentsMargins(4, 0, 4, -1);
        widget = new QWidget(panel);
        widget->setObjectName(QStringLiteral("widget"));
        widget->setMinimumWidth(10);
        verticalLayout_2 = new QVBoxLayout(widget);
        verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
        verticalLayout_2->setSpacing(0);
        verticalLayout_2->setContentsMargins(0, 0, 0, 0);
        checkboxUseColor = new QCheckBox(widget);
        checkboxUseColor->setObjectName(QStringLiteral("checkboxUseColor"));
        // Both options start ticked.
        checkboxUseColor->setChecked(true);
        checkboxUseColor->setFocusPolicy(Qt::ClickFocus);
        verticalLayout_2->addWidget(checkboxUseColor);
        checkboxUseBlendingMode = new QCheckBox(widget);
        checkboxUseBlendingMode->setObjectName(QStringLiteral("checkboxUseBlendingMode"));
        checkboxUseBlendingMode->setChecked(true);
        checkboxUseBlendingMode->setFocusPolicy(Qt::ClickFocus);
        verticalLayout_2->addWidget(checkboxUseBlendingMode);
        horizontalLayout->addWidget(widget);
        // The expanding spacer takes the spare width, pushing the three buttons to the right edge
        // away from the check boxes.
        horizontalLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
        buttonShare =
            MakeButton(panel, "buttonShare", ":/icons/final/upload.png", ":/icons/final/disabled/upload.png");
        buttonNew =
            MakeButton(panel, "buttonNew", ":/icons/final/add-2.png", ":/icons/final/disabled/add-2.png");
        buttonDelete = MakeButton(panel, "buttonDelete", ":/icons/final/remove-2.png",
                                  ":/icons/final/disabled/remove-2.png");
        horizontalLayout->addWidget(buttonShare);
        horizontalLayout->addWidget(buttonNew);
        horizontalLayout->addWidget(buttonDelete);
        verticalLayout->addLayout(horizontalLayout);
        retranslateUi(panel);
        // connectSlotsByName ties each child's signals to panel slots named
        // on_<objectName>_<signal>, so the object names given to the buttons must match slots such
        // as on_buttonDelete_clicked.
        QMetaObject::connectSlotsByName(panel);
    }

    void retranslateUi(QWidget* panel)
    {
        // Every text uses the "PanelBrushPresets" translation context, so translations are looked
        // up under this panel's name.
        auto tr = [](char const* text) { return QCoreApplication::translate("PanelBrushPresets", text); };
        panel->setWindowTitle(tr("Form"));
        checkboxUseColor->setText(tr("Use Palette"));
        checkboxUseBlendingMode->setText(tr("Use Blend Mode"));
        buttonShare->setToolTip(tr("Share Brush"));
        buttonNew->setToolTip(tr("Add Brush"));
        buttonDelete->setToolTip(tr("Remove Brush"));
    }

private:
    // Fixed 24 by 24 icon button taking focus only by click; the second image file is used while
    // the button is disabled.
    static QPushButton* MakeButton(QWidget* parent, char const* name, char const* icon,
                                   char const* disabledIcon)
    {
        auto* button = new QPushButton(parent);
        button->setObjectName(QString::fromLatin1(name));
        button->setFixedSize(24, 24);
        button->setFocusPolicy(Qt::ClickFocus);
        QIcon i;
        i.addFile(QString::fromLatin1(icon), QSize(), QIcon::Normal, QIcon::Off);
        i.addFile(QString::fromLatin1(disabledIcon), QSize(), QIcon::Disabled, QIcon::Off);
        button->setIcon(i);
        return button;
    }
};
