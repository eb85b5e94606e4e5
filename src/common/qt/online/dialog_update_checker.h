#pragma once

#include <QDialog>

class QAbstractButton;
class QDialogButtonBox;
class QLabel;
class QVBoxLayout;
class RemoteData;

struct DialogUpdateCheckerMode
{
    enum Enum
    {
        UPDATE = 0,
        UPGRADE = 1,
    };
};

// The update and upgrade notices. Check asks the maker's service for each mode; a reply naming a
// newer version and its notice page is kept in the settings group "update" or "upgrade" and
// announced through GotUpdate, so that it survives restarts.
//
// Replies are untrusted: the check reply is read up to 64 KiB, the page up to 1 MiB; the page is
// shown as rich text that follows no link and loads no image or other resource; the download
// address opens only when it is an http or https address, and the installation facts ("?data=")
// are added only when it lies on the service's own host. Qt's rich-text layout takes seconds to
// minutes for a long page, deep nesting or many table cells, so a page beyond the bounds below is
// shown as plain text.
class DialogUpdateChecker : public QDialog
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxReplySize = 64 * 1024;
    static constexpr qint64 kMaxPageSize = 1024 * 1024;
    // Menu entry and title texts are cut to this length.
    static constexpr int kMaxTextLength = 200;
    // The most a page shown as rich text holds: characters, elements open at once, tables open at
    // once, table cells.
    static constexpr int kMaxRichLength = 16 * 1024;
    static constexpr int kMaxRichDepth = 16;
    static constexpr int kMaxRichTableDepth = 3;
    static constexpr int kMaxRichCells = 64;
    // A page shown as plain text is cut to this length.
    static constexpr int kMaxPlainLength = 2000;

    explicit DialogUpdateChecker(QWidget* parent = nullptr);
    ~DialogUpdateChecker() override;

    // Reports the stored notices of a newer version, then asks the service for both modes.
    void Check();
    // The Help menu entry's text: the stored "menu_item" when "add_to_menu" holds, else empty.
    static QString GetMenuItemText(DialogUpdateCheckerMode::Enum mode);
    // True when "show_popup" holds and the notice has not been seen.
    static bool ShouldShowPopup(DialogUpdateCheckerMode::Enum mode);
    // The address the download button opens; empty when the stored one is not a web address.
    QString GetDownloadUrl(DialogUpdateCheckerMode::Enum mode);

    static QString GroupName(DialogUpdateCheckerMode::Enum mode);
    // The page as shown: no images, no background pictures, nothing loaded from anywhere.
    static QString SafeNoticeHtml(QString const& html);
    // Whether the page stays within the rich-text bounds.
    static bool FitsRichText(QString const& html);
    // The page's text without its tags, for a page beyond the bounds.
    static QString PlainNoticeText(QString const& html);

    RemoteData* GetRemoteData() const { return mpRemoteData; }
    QLabel* GetLabel() const { return mpLabel; }

signals:
    void GotUpdate(DialogUpdateCheckerMode::Enum mode);

public slots:
    // Marks the notice as seen and shows it modally.
    void Exec(DialogUpdateCheckerMode::Enum mode);
    void ExecUpdate();
    void ExecUpgrade();
    // Opens the download page of the mode without showing the dialog.
    void OpenUrl(DialogUpdateCheckerMode::Enum mode);
    void OpenUrlUpdate();
    void OpenUrlUpgrade();
    void on_buttonBox_clicked(QAbstractButton* button);
    void OnRejected();

private:
    void LoadContent(DialogUpdateCheckerMode::Enum mode);
    void SendCheckRequest(DialogUpdateCheckerMode::Enum mode, QString const& url);
    void OnCheckReply(DialogUpdateCheckerMode::Enum mode, QByteArray const& body);
    void OpenAddress(QString const& url);

    QVBoxLayout* mpLayout;
    QLabel* mpLabel;
    QDialogButtonBox* mpButtonBox;
    RemoteData* mpRemoteData;
    QString mUrl;
    DialogUpdateCheckerMode::Enum mMode = DialogUpdateCheckerMode::UPDATE;
};
