/*
 * Builds the about dialog's layout in code: a version label, the logo, credit pairs separated by
 * expanding spacers, a centred website button and a footer. connectSlotsByName ties the button's
 * clicked signal to on_buttonWebsite_clicked through the object name "buttonWebsite". The logo's
 * full-resolution pixmap is kept, so each DPI change rescales the sizes by current over previous
 * DPI and scales the picture afresh from that copy rather than from an already scaled one.
 */
#include "common/qt/dialogs/dialog_about.h"

#include "common/painter/app/app_info.h"
#include "common/qt/app/dpi_manager.h"
#include "common/qt/widgets/message_helpers.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace
{
// E x v / P in single precision, halves away from zero, at least 1.
int rescale(int value, int previous, int current)
{
    // A non-positive previous DPI leaves the value unchanged instead of dividing by zero.
    if (previous <= 0)
        return value;
    // For example, 476 at a change from 96 to 144 DPI gives 714; the floor of 1 keeps a positive
    // size from shrinking to 0.
    float const scaled = float(current) * float(value) / float(previous);
    return std::max(1, int(std::lround(scaled)));
}

QLabel* centred(QString const& text, char const* name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    return label;
}
} // namespace

DialogAbout::DialogAbout(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("DialogAbout");
    resize(476, 504);
    // The minimum equals the start size, so the dialog can only grow; OnDpiChanged rescales both.
    setMinimumSize(476, 504);
    setWindowTitle(tr("About Halvane"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName("verticalLayout");
    layout->setSpacing(2);

    mpVersion = new QLabel(this);
    mpVersion->setObjectName("labelVersion");
    mpVersion->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(mpVersion);

    auto* logoRow = new QHBoxLayout;
    logoRow->setObjectName("horizontalLayout_3");
    logoRow->setSpacing(6);
    logoRow->setContentsMargins(0, 0, 0, 0);
    mpLogo = new QLabel(this);
    mpLogo->setObjectName("label");
    mpLogo->setPixmap(QPixmap(":/images/halvane_logo_hires.png"));
    // A fixed size sets both minimum and maximum to 400 by 120, and OnDpiChanged later rescales
    // them separately.
    mpLogo->setFixedSize(400, 120);
    mpLogo->setScaledContents(true);
    mpLogo->setAlignment(Qt::AlignCenter);
    mpLogo->setWordWrap(false);
    mpLogo->setIndent(0);
    logoRow->addWidget(mpLogo);
    layout->addLayout(logoRow);
    layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    struct Credit
    {
        QString role;
        char const* roleName;
        QString names;
        char const* namesName;
    };
    // Each entry pairs a translated role with its names text and the object names of the two
    // labels.
    Credit const credits[] = {
        {tr("Concept, Core and UI Design"), "label_3", "Ilse Varga", "labelAuthor1"},
        {tr("Backbone Design and Programming"), "label_8", "Tomas Reinholt", "labelAuthor2"},
        {tr("Programming"), "label_2", "Mira Okafor, Jan Sedlak", "labelAuthor3"},
        {tr("Web Systems Engineer"), "label_4", "Pavel Lindqvist", "labelAuthor4"},
        {tr("Support"), "label_7", "Noor Haddad", "labelAuthor5"},
    };
    // Every credit adds a role label, a names label and an expanding spacer, so spare height is
    // shared out between the credit groups.
    for (Credit const& c : credits) {
        layout->addWidget(centred(c.role, c.roleName, this));
        layout->addWidget(centred(c.names, c.namesName, this));
        layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    }

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setObjectName("horizontalLayout_2");
    buttonRow->setSpacing(0);
    buttonRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    mpWebsite = new QPushButton(tr("Halvane Website"), this);
    mpWebsite->setObjectName("buttonWebsite");
    mpWebsite->setMinimumWidth(150);
    mpWebsite->setFocusPolicy(Qt::NoFocus);
    buttonRow->addWidget(mpWebsite);
    buttonRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addLayout(buttonRow);
    layout->addItem(new QSpacerItem(20, 60, QSizePolicy::Minimum, QSizePolicy::Expanding));
    layout->addWidget(centred(tr("Brastwick Studio. All rights reserved."), "label_6", this));
    // Slots are connected by object name here, so renaming "buttonWebsite" disconnects the button
    // without any error.
    QMetaObject::connectSlotsByName(this);

    mpVersion->setText(QString("v. %1").arg(app_version()));
    // Kept as the full-resolution source for later rescaling; the label's own pixmap is replaced
    // on each DPI change.
    mLogo = mpLogo->pixmap(Qt::ReturnByValue);
    // Only the previous DPI is passed on; OnDpiChanged reads the current one from the manager.
    DpiManager::Instance().AddCallback(
        thread(), [this](int previous, int) { OnDpiChanged(previous); }, true, this);
}

void DialogAbout::OnDpiChanged(int previous)
{
    int const current = DpiManager::Instance().GetEffectiveDpi();
    QSize const minimum = minimumSize();
    // Zero minimums stay zero, because rescale would otherwise raise them to 1.
    setMinimumSize(minimum.width() > 0 ? rescale(minimum.width(), previous, current) : minimum.width(),
                   minimum.height() > 0 ? rescale(minimum.height(), previous, current) : minimum.height());
    resize(rescale(width(), previous, current), rescale(height(), previous, current));
    QSize const logoMinimum = mpLogo->minimumSize();
    int const logoWidth = rescale(mpLogo->width(), previous, current);
    int const logoHeight = rescale(mpLogo->height(), previous, current);
    mpLogo->setMinimumSize(logoMinimum.width() > 0 ? rescale(logoMinimum.width(), previous, current) : 0,
                           logoMinimum.height() > 0 ? rescale(logoMinimum.height(), previous, current) : 0);
    // Minimum, maximum and size all follow the rescaled size, so the layout keeps the logo at
    // exactly that size.
    mpLogo->setMaximumSize(logoWidth, logoHeight);
    mpLogo->resize(logoWidth, logoHeight);
    if (!mLogo.isNull())
        mpLogo->setPixmap(mLogo.scaled(mpLogo->size(), Qt::KeepAspectRatio, Qt::FastTransformation));
}

void DialogAbout::on_buttonWebsite_clicked()
{
    // TolerantMode lets QUrl correct some malformed input instead of rejecting it.
    QUrl const url(product_page_url(), QUrl::TolerantMode);
    // The address comes from a setting: only a web page is ever handed to the desktop.
    QString const scheme = url.scheme().toLower();
    // A rejected address returns without any message.
    if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty())
        return;
    // Without a web browser the user still learns where the website is.
    if (!QDesktopServices::openUrl(url))
        show_warning(tr("No web browser could open %1.").arg(url.toString()));
}
