#pragma once

#include <QDialog>

class QAbstractButton;
class QDialogButtonBox;
class QLineEdit;
class RemoteData;

// The gallery account: author, e-mail address, password and website. Ok asks the gallery's
// account endpoint; only its confirmation ("true" or "msgNewUser") stores the values and closes
// the dialog. The password goes to the desktop keyring, never to the settings file.
class DialogPublishPreferences : public QDialog
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxReplySize = 64 * 1024;

    explicit DialogPublishPreferences(QWidget* parent = nullptr);
    ~DialogPublishPreferences() override;

    RemoteData* GetRemoteData() const { return mpRemoteData; }

public slots:
    int exec() override;
    void on_buttonbox_clicked(QAbstractButton* button);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnReply(QByteArray const& body, QString const& author, QString const& email, QString const& password,
                 QString const& website);
    void OnError(int code);

    QLineEdit* mpEditAuthor;
    QLineEdit* mpEditEmail;
    QLineEdit* mpEditPassword;
    QLineEdit* mpEditWebsite;
    QDialogButtonBox* mpButtonBox;
    RemoteData* mpRemoteData;
};
