/*
 * Returns the program's fixed names, version numbers, build date, service addresses, platform code
 * and canvas sizes. Every service address is built on website_url, which reads the "general"
 * setting afresh on each call and falls back to the built-in server when that setting is absent or
 * not a bare https root (or an http root on this machine).
 */
#include "common/painter/app/app_info.h"

#include "common/painter/app/settings.h"

#include <QLocale>
#include <QUrl>

namespace
{
// No real server: requests fail cleanly until an installation names one in the settings.
char const* const kBuiltInWebsite = "https://www.brastwick.example";
} // namespace

QString app_name()
{
    return QStringLiteral("Halvane");
}

QString app_name_lower()
{
    return QStringLiteral("halvane");
}

int app_version_major()
{
    return HALVANE_VERSION_MAJOR;
}

int app_version_minor()
{
    return HALVANE_VERSION_MINOR;
}

int app_version_patch()
{
    return HALVANE_VERSION_PATCH;
}

QString app_version()
{
    return QString::number(app_version_major()) + "." + QString::number(app_version_minor()) + "." +
           QString::number(app_version_patch());
}

int app_version_number()
{
    // Each part takes one decimal digit: 2.1.3 gives 213.
    return app_version_major() * 100 + app_version_minor() * 10 + app_version_patch();
}

QString app_title()
{
    return app_name() + " " + QString::number(app_version_major());
}

QDate build_date_from_text(QString const& text)
{
    QString date = text;
    // Days below 10 come padded with a blank ("Mar  8 2016").
    if (date.size() > 4 && date[4] == QLatin1Char(' '))
        date[4] = QLatin1Char('0');
    // The compiler writes English month names whatever the user's locale is.
    return QLocale(QLocale::English, QLocale::UnitedStates).toDate(date, QStringLiteral("MMM dd yyyy"));
}

QDate app_build_date()
{
    return build_date_from_text(QString::fromLatin1(__DATE__));
}

QString website_url()
{
    Settings settings;
    settings.beginGroup("general");
    const QString configured = settings.value("website_url", QString()).toString().trimmed();
    settings.endGroup();
    if (!configured.isEmpty()) {
        // Strict parsing makes a malformed address invalid rather than guessing at it.
        const QUrl url(configured, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        // Plain http only to this machine (test servers); everything else goes over https.
        const QString host = url.host().toLower();
        const bool loopback = host == "localhost" || host == "::1" || host.startsWith("127.");
        if (url.isValid() && (scheme == "https" || (scheme == "http" && loopback)) && !url.host().isEmpty() &&
            url.path().remove('/').isEmpty() && !url.hasQuery() && !url.hasFragment())
            return url.toString(QUrl::RemovePath);
    }
    return QString::fromLatin1(kBuiltInWebsite);
}

QString product_page_url()
{
    return website_url() + "/products/halvane/";
}

QString app_interface_url()
{
    return website_url() + "/products/halvane/app_interface";
}

QString gallery_default_config_url()
{
    // Each service address stacks on app_interface_url, so changing the website setting moves all
    // of them together.
    return app_interface_url() + "/VKGalleryDefault.dat";
}

QString splash_url()
{
    return app_interface_url() + "/splash.php";
}

QString update_check_url()
{
    return app_interface_url() + "/update_check.php";
}

QString upgrade_check_url()
{
    return app_interface_url() + "/upgrade_check.php";
}

QString feedback_url()
{
    return app_interface_url() + "/feedback.php";
}

// Decided when compiling; Settings treats code 2 as an INI-style store.
int os_type()
{
#if defined(Q_OS_WIN)
    return 0;
#elif defined(Q_OS_MACOS)
    return 1;
#else
    return 2;
#endif
}

QString os_name(int type)
{
    // The inverse of os_type's codes.
    switch (type) {
    case 0:
        return QStringLiteral("win");
    case 1:
        return QStringLiteral("mac");
    case 2:
        return QStringLiteral("lin");
    default:
        return QString();
    }
}

QString app_logo_resource()
{
    return QStringLiteral(":/images/halvane_logo.png");
}

QString manual_file_name()
{
    return QStringLiteral("Halvane_Manual_v.2.0.pdf");
}

QSize default_canvas_size()
{
    return QSize(1280, 720);
}

QSize fallback_canvas_size()
{
    return QSize(800, 600);
}
