#include "common/qt/online/dialog_update_checker.h"

#include "common/painter/app/app_info.h"
#include "common/painter/app/settings.h"
#include "common/painter/base/value_helpers.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

namespace
{
QString bounded(QString text)
{
    text.truncate(DialogUpdateChecker::kMaxTextLength);
    return text;
}

bool read_bool(Settings const& settings, QString const& key, bool defaultValue)
{
    return string_to_bool(settings.value(key, defaultValue ? "1" : "0").toString(), defaultValue);
}
} // namespace

DialogUpdateChecker::DialogUpdateChecker(QWidget* parent)
    : QDialog(parent)
    , mpLabel(new QLabel(this))
{
    setObjectName("DialogUpdateChecker");
    // The server writes these texts: never rich text, never links that open themselves.
    mpLabel->setTextFormat(Qt::PlainText);
    mpLabel->setWordWrap(true);
    mpLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &DialogUpdateChecker::OpenUrlUpdate);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mpLabel);
    layout->addWidget(buttons);
}

QString DialogUpdateChecker::GroupName(DialogUpdateCheckerMode::Enum mode)
{
    return mode == DialogUpdateCheckerMode::UPGRADE ? "upgrade" : "update";
}

void DialogUpdateChecker::Check()
{
    // A notice kept from an earlier run is reported at once.
    Settings settings;
    settings.beginGroup(GroupName(DialogUpdateCheckerMode::UPDATE));
    const int version = settings.ReadInt("version", 0, 1000000, 0);
    settings.endGroup();
    if (version > app_version_number())
        emit GotUpdate(DialogUpdateCheckerMode::UPDATE);
}

QString DialogUpdateChecker::GetMenuItemText(DialogUpdateCheckerMode::Enum mode) const
{
    Settings settings;
    settings.beginGroup(GroupName(mode));
    const QString text = read_bool(settings, "add_to_menu", true) ? settings.value("menu_item", "").toString()
                                                                  : QString();
    settings.endGroup();
    return bounded(text).simplified().left(200);
}

bool DialogUpdateChecker::ShouldShowPopup(DialogUpdateCheckerMode::Enum mode) const
{
    Settings settings;
    settings.beginGroup(GroupName(mode));
    const bool show = read_bool(settings, "show_popup", true) && !read_bool(settings, "seen", false);
    settings.endGroup();
    return show;
}

QString DialogUpdateChecker::GetDownloadUrl(DialogUpdateCheckerMode::Enum mode) const
{
    Settings settings;
    settings.beginGroup(GroupName(mode));
    const QString text = settings.value("url_ok", product_page_url()).toString().trimmed();
    settings.endGroup();
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Only a web page: never a local file or a program.
    if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https"))
        return QString();
    return QString::fromLatin1(url.toEncoded());
}

void DialogUpdateChecker::Exec(DialogUpdateCheckerMode::Enum mode)
{
    Settings settings;
    settings.beginGroup(GroupName(mode));
    settings.setValue("seen", "1");
    mpLabel->setText(bounded(settings.value("html", "").toString()));
    QString title = bounded(settings.value("menu_item", "").toString()).simplified().left(200);
    if (title.endsWith("..."))
        title.chop(3);
    settings.endGroup();
    setWindowTitle(title);
    setProperty("mode", int(mode));
    exec();
}

void DialogUpdateChecker::OpenUrlUpdate()
{
    const QString url = GetDownloadUrl(DialogUpdateCheckerMode::Enum(property("mode").toInt()));
    if (!url.isEmpty())
        QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
}
