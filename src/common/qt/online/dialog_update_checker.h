#pragma once

#include <QDialog>

class QLabel;

struct DialogUpdateCheckerMode
{
    enum Enum
    {
        UPDATE = 0,
        UPGRADE = 1,
    };
};

// The update and upgrade notice. The notice lives in the settings groups "update" and "upgrade";
// Check reports a stored notice of a newer version. Asking the maker's service is not built yet.
class DialogUpdateChecker : public QDialog
{
    Q_OBJECT
public:
    // Server texts are shown as plain text, cut to this length.
    static constexpr int kMaxTextLength = 4000;

    explicit DialogUpdateChecker(QWidget* parent = nullptr);

    void Check();
    // The Help menu entry's text: the stored "menu_item" when "add_to_menu" holds, else empty.
    QString GetMenuItemText(DialogUpdateCheckerMode::Enum mode) const;
    // True when "show_popup" holds and the notice has not been seen.
    bool ShouldShowPopup(DialogUpdateCheckerMode::Enum mode) const;
    // The stored download page when it is an http or https address; empty otherwise.
    QString GetDownloadUrl(DialogUpdateCheckerMode::Enum mode) const;

    static QString GroupName(DialogUpdateCheckerMode::Enum mode);

signals:
    void GotUpdate(DialogUpdateCheckerMode::Enum mode);

public slots:
    // Marks the notice as seen and shows it modally.
    void Exec(DialogUpdateCheckerMode::Enum mode);
    void OpenUrlUpdate();

private:
    QLabel* mpLabel;
};
