#pragma once

#include <QDialog>

class DialogPublishPreferences;
class PainterQtInterface;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMovie;
class QPlainTextEdit;
class QPushButton;
class RemoteData;

// Publishing the artwork to the gallery: name, description, tags, the terms of use and the
// picture limits of the gallery configuration. Publish needs a complete account (the account
// preferences open first when it is not) and a name; the publishing job itself is queued and
// sends nothing yet.
class DialogPublish : public QDialog
{
    Q_OBJECT
public:
    DialogPublish(PainterQtInterface* painter, QWidget* parent = nullptr);
    ~DialogPublish() override;

    RemoteData* GetRemoteData() const { return mpRemoteData; }
    // The account dialog Publish opens (made on first need, then reused).
    DialogPublishPreferences* GetPreferences() const { return mpPreferences; }

public slots:
    int exec() override;
    void on_buttonGallery_clicked();
    void on_buttonHowToPublish_clicked();
    void on_buttonTermsOfUse_clicked();
    void on_buttonPublish_clicked();
    void Publish();
    void Publish_Process();
    void OnPublishBegin();
    void OnPublishEnd();
    void on_checkboxAccept_toggled(bool checked);

signals:
    // The job was handed on (for tests: nothing else happens yet).
    void PublishQueued();

private:
    bool IsAccountComplete() const;

    PainterQtInterface* mpPainter;
    QLineEdit* mpEditName;
    QPlainTextEdit* mpEditDescription;
    QLineEdit* mpEditTags;
    QLabel* mpLabelInstructions;
    QCheckBox* mpCheckboxAccept;
    QPushButton* mpButtonPublish;
    QLabel* mpLabelMovieProcessing;
    RemoteData* mpRemoteData;
    QMovie* mpMovie;
    DialogPublishPreferences* mpPreferences = nullptr;
};
