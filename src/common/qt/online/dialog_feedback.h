#pragma once

#include <QDialog>

class QAbstractButton;
class QButtonGroup;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QMovie;
class QPlainTextEdit;
class QPushButton;
class RemoteData;

// Sending feedback to the maker: a type, the user's e-mail address and a message, posted to the
// feedback endpoint. The reply is empty (thanks) or a message, led by "**" (error), "***"
// (warning) or "****"/nothing (information), shown as plain text.
class DialogFeedback : public QDialog
{
    Q_OBJECT
public:
    // The largest reply read; a larger one is a failure.
    static constexpr qint64 kMaxReplySize = 64 * 1024;

    explicit DialogFeedback(QWidget* parent = nullptr);
    ~DialogFeedback() override;

    RemoteData* GetRemoteData() const { return mpRemoteData; }

public slots:
    void OnSendBegin();
    void OnSendEnd();
    void on_buttonBox_clicked(QAbstractButton* button);
    void Send();

private:
    void OnReply(QByteArray const& body);
    void OnError(int code);
    QString TypeWord() const;

    QPushButton* mpButtonTypeBravo;
    QPushButton* mpButtonTypeIdea;
    QPushButton* mpButtonTypeBug;
    QLineEdit* mpEditEmail;
    QPlainTextEdit* mpEditMessage;
    QLabel* mpLabelMovieProcessing;
    QDialogButtonBox* mpButtonBox;
    QButtonGroup* mpTypeGroup;
    RemoteData* mpRemoteData;
    QMovie* mpMovie;
};
