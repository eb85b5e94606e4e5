/*
 * Checks for two kinds of news, update and upgrade, each kept in its own settings group named by
 * GroupName. Check first announces news already stored for a version newer than the running one,
 * then posts an enciphered request to each check URL. OnCheckReply reads the key/value reply,
 * fetches the notice page by a relative path under app_interface_url(), stores the page and its
 * texts and emits GotUpdate. LoadContent later shows the stored notice as rich text only when
 * FitsRichText accepts it (after SafeNoticeHtml strips images and backgrounds), otherwise as plain
 * text from PlainNoticeText. The Ok address is opened only when it is http or https, and
 * installation facts are appended only when its host is the service's own. One RemoteData carries
 * every request, and its reply-size limit is switched around the page fetch.
 */
#include "common/qt/online/dialog_update_checker.h"

#include "common/painter/app/app_info.h"
#include "common/painter/app/settings.h"
#include "common/painter/base/value_helpers.h"
#include "common/qt/online/config_values.h"
#include "common/qt/online/install_facts.h"
#include "common/qt/online/remote_data.h"
#include "common/qt/online/service_cipher.h"
#include "common/qt/online/service_message.h"
#include "common/qt/widgets/message_helpers.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QHttpMultiPart>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTextDocument>
#include <QTextStream>
#include <QUrl>
#include <QVBoxLayout>
#include <QtGlobal>

namespace
{
// The default goes in as "1" or "0" for a missing key and again as string_to_bool's fallback for a
// value it cannot read.
bool read_bool(Settings const& settings, QString const& key, bool defaultValue)
{
    return string_to_bool(settings.value(key, defaultValue ? "1" : "0").toString(), defaultValue);
}

// A missing or unparsable value gives 0: "12" gives 12, "abc" gives 0; callers take 0 as "no
// version stored".
int read_int(Settings const& settings, QString const& key)
{
    bool ok = false;
    const int value = settings.value(key, "0").toString().toInt(&ok);
    return ok ? value : 0;
}

// Collapses all whitespace to single spaces and cuts the result to kMaxTextLength, so a reply
// cannot produce oversized button, menu or title texts.
QString short_text(QString const& text)
{
    return text.simplified().left(DialogUpdateChecker::kMaxTextLength);
}

// A web address: http or https with a host.
bool is_web_address(QUrl const& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == "http" || scheme == "https");
}

// Nothing of the page is fetched: images and other resources resolve to nothing.
class InertDocument : public QTextDocument
{
protected:
    // Every resource request, whatever its type or address, gets an empty value.
    QVariant loadResource(int, QUrl const&) override { return QVariant(); }
};

// Elements that the parser never stacks: ones without content, and ones whose end tag may be left
// out (a new one closes the one before). Table cells are counted on their own.
bool is_unstacked_element(QString const& name)
{
    // The names are lowercase because FitsRichText lowercases each tag name before looking it up.
    static const QSet<QString> names = {
        "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track",
        "wbr", "p", "li", "dt", "dd", "tr", "td", "th", "thead", "tbody", "tfoot", "colgroup", "option",
        "html", "head", "body"};
    return names.contains(name);
}

// A tag name ends where the parser ends it.
bool ends_tag_name(QChar c)
{
    // For "<br/>" the name ends at '/', for "<a href" at the space, for "<b>" at '>'.
    return c == '>' || c == '/' || c == '<' || c == '=' || c.isSpace();
}

// The defaults match those used when a reply key is missing; a version of 0 means there is no news
// to store.
struct CheckReply
{
    int version = 0;
    int dataVersion = 0;
    QString html;
    QString urlOk;
    QString buttonOk;
    QString buttonCancel;
    QString menuItem;
    bool showPopup = true;
    bool addToMenu = true;
};
} // namespace

DialogUpdateChecker::DialogUpdateChecker(QWidget* parent)
    : QDialog(parent)
    , mpRemoteData(new RemoteData())
{
    if (objectName().isEmpty())
        setObjectName("DialogUpdateChecker");
    resize(400, 113);
    mpLayout = new QVBoxLayout(this);
    mpLayout->setObjectName("verticalLayout");
    mpLabel = new QLabel(this);
    mpLabel->setObjectName("label");
    // Rich text that does nothing by itself: no link is followed, nothing can be selected.
    mpLabel->setTextFormat(Qt::RichText);
    mpLabel->setWordWrap(true);
    mpLabel->setOpenExternalLinks(false);
    mpLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    mpLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    mpLayout->addWidget(mpLabel);
    mpButtonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    mpButtonBox->setObjectName("buttonBox");
    mpLayout->addWidget(mpButtonBox);
    setWindowTitle(tr("New Update Available"));
    mpLabel->setText(QString());
    QMetaObject::connectSlotsByName(this);
    // QDialog::rejected follows every reject(), so OnRejected runs for Cancel, Escape and closing
    // the window alike.
    connect(this, &QDialog::rejected, this, &DialogUpdateChecker::OnRejected);
}

DialogUpdateChecker::~DialogUpdateChecker()
{
    delete mpRemoteData;
}

// Each mode's settings keys live in its own group, so update and upgrade notices never overwrite
// each other.
QString DialogUpdateChecker::GroupName(DialogUpdateCheckerMode::Enum mode)
{
    switch (mode) {
    case DialogUpdateCheckerMode::UPDATE:
        return "update";
    case DialogUpdateCheckerMode::UPGRADE:
        return "upgrade";
    }
    return QString();
}

QString DialogUpdateChecker::SafeNoticeHtml(QString const& html)
{
    InertDocument document;
    // The page is cut to kMaxPageSize before parsing; the round trip through the document replaces
    // the markup with the document's own.
    document.setHtml(html.left(int(kMaxPageSize)));
    QString out = document.toHtml();
    static const QRegularExpression image("<img[^>]*>", QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression background("background(-image)?\\s*[:=]\\s*(url\\([^)]*\\)|\"[^\"]*\"|'[^']*')",
                                               QRegularExpression::CaseInsensitiveOption);
    // Image tags go entirely; "background-image: url(a.png)" or background="a.png" is removed from
    // the rewritten markup, so no background is loaded either.
    out.remove(image);
    out.remove(background);
    return out;
}

bool DialogUpdateChecker::FitsRichText(QString const& html)
{
    // The length check comes first, so an oversized page is rejected without being scanned.
    if (html.size() > kMaxRichLength)
        return false;
    // The open elements as the parser stacks them: an end tag closes its nearest open element and
    // all opened inside it, one without an open element is ignored. Wherever this reading and the
    // parser's could differ, this one ends a tag sooner or closes less, so it never counts less.
    QStringList open;
    int cells = 0;
    const int n = html.size();
    int i = 0;
    while ((i = html.indexOf('<', i)) >= 0) {
        ++i;
        // A comment is skipped whole; an unterminated one hides the rest of the text, and the scan
        // accepts what it has counted so far.
        if (html.midRef(i, 3) == QLatin1String("!--")) {
            const int end = html.indexOf(QLatin1String("-->"), i + 3);
            if (end < 0)
                break;
            i = end + 3;
            continue;
        }
        // Spaces are skipped only after a plain "<", so "< b>" reads as b while "</ b>" reads as
        // an empty name and is passed over.
        const bool closing = i < n && html[i] == '/';
        if (closing)
            ++i;
        else
            while (i < n && html[i].isSpace())
                ++i;
        const int start = i;
        while (i < n && !ends_tag_name(html[i]))
            ++i;
        // The name is lowercased, so "<TABLE" and "<table" count as the same element.
        const QString name = html.mid(start, i - start).toLower();
        // Declarations and processing instructions hold no content.
        if (name.isEmpty() || name.startsWith('!') || name.startsWith('?'))
            continue;
        if (closing) {
            // With [div, table, span] open, "</table>" leaves [div]; an end tag for an element not
            // open changes nothing.
            const int at = open.lastIndexOf(name);
            if (at >= 0)
                open.erase(open.begin() + at, open.end());
            continue;
        }
        // Cells are counted over the whole page, not per table, and are checked before the
        // unstacked test because td and th are in that set.
        if ((name == "td" || name == "th") && ++cells > kMaxRichCells)
            return false;
        if (is_unstacked_element(name))
            continue;
        open.append(name);
        // Depth is checked right after each push; table nesting is the number of "table" entries
        // on the stack, e.g. three nested tables give a count of 3.
        if (open.size() > kMaxRichDepth || open.count("table") > kMaxRichTableDepth)
            return false;
    }
    return true;
}

QString DialogUpdateChecker::PlainNoticeText(QString const& html)
{
    // Text between the tags, a tag counting as a space; style sheets and scripts are no text.
    static const QRegularExpression hidden("\\A<\\s*(style|script)\\b", QRegularExpression::CaseInsensitiveOption);
    QString text;
    const int n = html.size();
    // Collecting stops past twice the plain limit, leaving room for entities and whitespace that
    // shrink the text before the final cut.
    for (int i = 0; i < n && text.size() <= 2 * kMaxPlainLength;) {
        const int open = html.indexOf('<', i);
        text += html.midRef(i, (open < 0 ? n : open) - i).left(2 * kMaxPlainLength);
        if (open < 0)
            break;
        // Only the ten characters after '<' are tested, so "<style" and "< script" match; for
        // those the scan jumps to the '>' of the matching end tag, dropping their content.
        const QRegularExpressionMatch match = hidden.match(html.midRef(open, 10));
        int close = open;
        if (match.hasMatch())
            close = html.indexOf("</" + match.captured(1), open + 1, Qt::CaseInsensitive);
        if (close >= 0)
            close = html.indexOf('>', close);
        // A tag without a '>' or a style or script without its end tag ends the text there;
        // everything after it is dropped.
        if (close < 0)
            break;
        // One space for a run of tags: a page of nothing but tags must not fill the text with them.
        if (!text.endsWith(' '))
            text += ' ';
        i = close + 1;
    }
    // "&amp;" is replaced last, so "&amp;lt;" becomes the text "&lt;" rather than "<".
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text.simplified().left(kMaxPlainLength);
}

void DialogUpdateChecker::Check()
{
    // Stored news is announced first, without waiting for the network, whenever its version is
    // above the running one.
    for (auto mode : {DialogUpdateCheckerMode::UPDATE, DialogUpdateCheckerMode::UPGRADE}) {
        Settings settings;
        settings.beginGroup(GroupName(mode));
        const int version = read_int(settings, "version");
        settings.endGroup();
        if (version != 0 && app_version_number() < version)
            emit GotUpdate(mode);
    }
    // Both requests share one RemoteData; their replies may arrive in either order.
    SendCheckRequest(DialogUpdateCheckerMode::UPDATE, update_check_url());
    SendCheckRequest(DialogUpdateCheckerMode::UPGRADE, upgrade_check_url());
}

void DialogUpdateChecker::SendCheckRequest(DialogUpdateCheckerMode::Enum mode, QString const& url)
{
    QString text;
    {
        QTextStream stream(&text);
        stream << "version" << app_version_number() << "\n";
        stream << "os" << os_name(os_type()) << "\n";
        stream << "mac" << machine_hardware_address() << "\n";
        stream.flush();
    }
    auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    form->append(RemoteData::CreateTextPart("version", QString::number(app_version_number())));
    form->append(RemoteData::CreateTextPart("data", ServiceCipher::EncipherText(text)));
    QPointer<DialogUpdateChecker> self(this);
    // The limit is reset before each post because OnCheckReply raises it for the page fetch.
    mpRemoteData->SetMaxReplySize(kMaxReplySize);
    mpRemoteData->Post(
        url, form,
        [self, mode](QByteArray const& body) {
            if (self)
                self->OnCheckReply(mode, body);
        },
        [mode](int code, int status) {
            // A background request: one line in the log, nothing shown.
            qWarning("Update check (%d) failed: error %d, status %d", int(mode), code, status);
        });
}

void DialogUpdateChecker::OnCheckReply(DialogUpdateCheckerMode::Enum mode, QByteArray const& body)
{
    const QString text = service_reply_text(body);
    // An empty reply means there is nothing to report; nothing is stored.
    if (text.isEmpty())
        return;
    CheckReply reply;
    reply.version = config_value_int(text, "version", 0);
    reply.dataVersion = config_value_int(text, "data_version", 0);
    reply.html = config_value_string(text, "html", "");
    reply.urlOk = config_value_string(text, "url_ok", product_page_url());
    // A missing key falls back to these defaults, and each text is shortened like every other
    // label text.
    reply.buttonOk = short_text(config_value_string(text, "button_ok", "Download"));
    reply.buttonCancel = short_text(config_value_string(text, "button_cancel", "Not now"));
    reply.menuItem = short_text(config_value_string(text, "menu_item", "Update"));
    reply.showPopup = config_value_bool(text, "show_popup", true);
    reply.addToMenu = config_value_bool(text, "add_to_menu", true);
    // Without a notice page there is no news; nothing is fetched or stored.
    if (reply.html.isEmpty())
        return;
    // The page lies below the service's own address: a path, never an address of its own.
    const QUrl relative(reply.html, QUrl::StrictMode);
    if (!relative.isValid() || !relative.isRelative() || reply.html.startsWith('/') || reply.html.contains("//")) {
        qWarning("Update check (%d): the notice page is not a relative path", int(mode));
        return;
    }
    QPointer<DialogUpdateChecker> self(this);
    // The limit is raised to the page size for this fetch and set back to kMaxReplySize right
    // after the call.
    mpRemoteData->SetMaxReplySize(kMaxPageSize);
    mpRemoteData->Get(
        app_interface_url() + "/" + reply.html,
        [self, mode, reply](QByteArray const& page) {
            if (!self)
                return;
            const QString html = service_reply_text(page);
            Settings settings;
            settings.beginGroup(GroupName(mode));
            // A reply whose version is 0 or not above the running one stores nothing and emits
            // nothing.
            if (reply.version == 0 || app_version_number() >= reply.version)
                return;
            // News counts as new when the version rose, else when the data version rose, else when
            // the popup is now wanted but was stored as off; e.g. stored version 5 and data
            // version 2 against a reply of 5 and 3 is new.
            bool isNew = false;
            if (read_int(settings, "version") < reply.version)
                isNew = true;
            else if (read_int(settings, "data_version") < reply.dataVersion)
                isNew = true;
            else if (reply.showPopup)
                isNew = !read_bool(settings, "show_popup", true);
            // Only new news resets "seen", so ShouldShowPopup shows it again; a notice already
            // seen stays seen when the same reply comes back.
            if (isNew)
                settings.setValue("seen", "0");
            settings.setValue("version", QString::number(reply.version));
            settings.setValue("data_version", QString::number(reply.dataVersion));
            // The stored html is the fetched page's text, not the path it was fetched from.
            settings.setValue("html", html);
            settings.setValue("url_ok", reply.urlOk);
            settings.setValue("button_ok", reply.buttonOk);
            settings.setValue("button_cancel", reply.buttonCancel);
            settings.setValue("menu_item", reply.menuItem);
            settings.setValue("show_popup", reply.showPopup ? "1" : "0");
            settings.setValue("add_to_menu", reply.addToMenu ? "1" : "0");
            settings.endGroup();
            emit self->GotUpdate(mode);
        },
        [mode](int code, int status) {
            qWarning("Update notice page (%d) failed: error %d, status %d", int(mode), code, status);
        });
    mpRemoteData->SetMaxReplySize(kMaxReplySize);
}

QString DialogUpdateChecker::GetMenuItemText(DialogUpdateCheckerMode::Enum mode)
{
    Settings settings;
    settings.beginGroup(GroupName(mode));
    // With add_to_menu off the menu text is empty, whatever menu_item holds.
    const QString text = read_bool(settings, "add_to_menu", true) ? settings.value("menu_item", "").toString()
                                                                  : QString();
    settings.endGroup();
    return short_text(text);
}

bool DialogUpdateChecker::ShouldShowPopup(DialogUpdateCheckerMode::Enum mode)
{
    Settings settings;
    settings.beginGroup(GroupName(mode));
    // The popup is due only while it is wanted and not yet seen; Exec marks it seen.
    const bool show = read_bool(settings, "show_popup", true) && !read_bool(settings, "seen", false);
    settings.endGroup();
    return show;
}

void DialogUpdateChecker::LoadContent(DialogUpdateCheckerMode::Enum mode)
{
    // The mode is kept so that Ok, OnRejected and GetDownloadUrl work on the notice that was
    // loaded last.
    mMode = mode;
    Settings settings;
    settings.beginGroup(GroupName(mode));
    const QString html = settings.value("html", "").toString();
    if (FitsRichText(html)) {
        mpLabel->setTextFormat(Qt::RichText);
        mpLabel->setText(SafeNoticeHtml(html));
    } else {
        mpLabel->setTextFormat(Qt::PlainText);
        mpLabel->setText(PlainNoticeText(html));
    }
    mpButtonBox->button(QDialogButtonBox::Ok)->setText(short_text(settings.value("button_ok", "").toString()));
    mpButtonBox->button(QDialogButtonBox::Cancel)->setText(short_text(settings.value("button_cancel", "").toString()));
    QString title = short_text(settings.value("menu_item", "").toString());
    // A trailing "..." of the menu text is dropped for the title, e.g. "Update..." becomes
    // "Update".
    title.remove(QRegularExpression("\\.\\.\\.$"));
    setWindowTitle(title);
    const QString stored = settings.value("url_ok", product_page_url()).toString().trimmed();
    settings.endGroup();

    // Clearing first means a rejected address leaves nothing for Ok or OpenUrl to open.
    mUrl.clear();
    const QUrl url(stored, QUrl::TolerantMode);
    // Only a web page: never a local file, a program or a script.
    if (!is_web_address(url))
        return;
    mUrl = stored;
    // The installation's facts go only to the service's own host.
    const QUrl service(website_url(), QUrl::StrictMode);
    // The hosts are compared case-insensitively and must be equal; a subdomain of the service
    // counts as another host.
    if (url.host().compare(service.host(), Qt::CaseInsensitive) != 0)
        return;
    QString text;
    {
        QTextStream stream(&text);
        stream << "version=" << app_version_number() << "\n";
        stream << "version_text=" << app_version() << "\n";
        stream << "mac=" << machine_hardware_address() << "\n";
        stream << "user=" << home_folder_name() << "\n";
        stream << "os=" << os_name(os_type()) << "\n";
        stream.flush();
    }
    // The facts are enciphered, then percent-encoded so they fit into the query.
    mUrl += "?data=" + ServiceCipher::PercentEncoded(ServiceCipher::EncipherText(text));
}

QString DialogUpdateChecker::GetDownloadUrl(DialogUpdateCheckerMode::Enum mode)
{
    // Loading the requested mode changes the label and mode, so the previous mode's content is
    // loaded back afterwards; asking for the current mode needs no reload.
    const DialogUpdateCheckerMode::Enum kept = mMode;
    LoadContent(mode);
    const QString url = mUrl;
    if (kept != mode)
        LoadContent(kept);
    // The address is returned in encoded form as Latin-1 text, or empty when LoadContent rejected
    // it.
    return url.isEmpty() ? QString() : QString::fromLatin1(QUrl(url, QUrl::TolerantMode).toEncoded());
}

void DialogUpdateChecker::Exec(DialogUpdateCheckerMode::Enum mode)
{
    // A visible dialog is left alone, so a second call does not start a nested exec().
    if (isVisible())
        return;
    {
        Settings settings;
        settings.beginGroup(GroupName(mode));
        // The notice is marked seen before it is shown, so however the dialog is closed, the popup
        // is not offered again until news resets "seen".
        settings.setValue("seen", "1");
        settings.endGroup();
    }
    LoadContent(mode);
    if (QWidget* window = main_window_widget()) {
        const QSize outer = window->size();
        const QSize own = size();
        // Centres on the main window's size using halves of size minus one: an outer width of 1001
        // and an own width of 401 give 500 - 200 = 300.
        move((outer.width() - 1) / 2 - (own.width() - 1) / 2, (outer.height() - 1) / 2 - (own.height() - 1) / 2);
    }
    exec();
}

void DialogUpdateChecker::ExecUpdate()
{
    Exec(DialogUpdateCheckerMode::UPDATE);
}

void DialogUpdateChecker::ExecUpgrade()
{
    Exec(DialogUpdateCheckerMode::UPGRADE);
}

void DialogUpdateChecker::OpenAddress(QString const& url)
{
    // An empty address, as left by a rejected url_ok, opens nothing.
    if (url.isEmpty())
        return;
    QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
}

void DialogUpdateChecker::OpenUrl(DialogUpdateCheckerMode::Enum mode)
{
    // Reloading also replaces the label, buttons and mode with those of the given mode.
    LoadContent(mode);
    OpenAddress(mUrl);
}

void DialogUpdateChecker::OpenUrlUpdate()
{
    OpenUrl(DialogUpdateCheckerMode::UPDATE);
}

void DialogUpdateChecker::OpenUrlUpgrade()
{
    OpenUrl(DialogUpdateCheckerMode::UPGRADE);
}

void DialogUpdateChecker::on_buttonBox_clicked(QAbstractButton* button)
{
    // Ok opens the loaded address before closing; Cancel goes through reject(), so OnRejected
    // shows its hint.
    if (button == mpButtonBox->button(QDialogButtonBox::Ok)) {
        OpenAddress(mUrl);
        accept();
    } else if (button == mpButtonBox->button(QDialogButtonBox::Cancel)) {
        reject();
    }
}

void DialogUpdateChecker::OnRejected()
{
    // A mode other than these two gives an empty word in the message.
    const QString word = mMode == DialogUpdateCheckerMode::UPDATE ? "update"
                         : mMode == DialogUpdateCheckerMode::UPGRADE ? "upgrade"
                                                                     : "";
    // With add_to_menu off the menu item text is empty, so the message ends in "Help -> ."
    show_info(tr("You can %1 later from the main menu:\nHelp -> %2.").arg(word, GetMenuItemText(mMode)));
}
