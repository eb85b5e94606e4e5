/*
 * Edits the gallery account: author, e-mail address, password and website. Ok checks that the
 * trimmed author, e-mail address and password are present, then posts them with the application's
 * version number and platform name as a multipart form to the gallery's list URL. OnReply stores
 * the values only when the service confirms them and then accepts the dialog; any other reply is
 * shown to the user and the dialog stays open, and a failed request shows a connection error. Each
 * time the dialog is shown, showEvent refills author, website and password from storage.
 */
#include "common/qt/online/dialog_publish_preferences.h"

#include "common/painter/app/app_info.h"
#include "common/painter/app/settings.h"
#include "common/qt/online/gallery_config.h"
#include "common/qt/online/remote_data.h"
#include "common/qt/online/secret_store.h"
#include "common/qt/online/service_message.h"
#include "common/qt/widgets/message_helpers.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHttpMultiPart>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

DialogPublishPreferences::DialogPublishPreferences(QWidget* parent)
    : QDialog(parent)
    , mpRemoteData(new RemoteData())
{
    if (objectName().isEmpty())
        setObjectName("DialogPublishPreferences");
    resize(400, 226);
    setWindowTitle(tr("Publish Image Preferences"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName("verticalLayout");
    auto* form = new QFormLayout();
    form->setObjectName("formLayout");
    // Each call adds one label and line edit pair as the next form row and returns the edit.
    auto row = [this, form](char const* labelName, QString const& text, char const* editName) {
        auto* label = new QLabel(text, this);
        label->setObjectName(labelName);
        auto* edit = new QLineEdit(this);
        edit->setObjectName(editName);
        form->addRow(label, edit);
        return edit;
    };
    mpEditAuthor = row("label", tr("Author: *"), "editAuthor");
    mpEditEmail = row("label_2", tr("Email (Your ID): *"), "editEmail");
    mpEditPassword = row("label_3", tr("Password: *"), "editPassword");
    // PasswordEchoOnEdit shows the password while it is being typed and masks it otherwise.
    mpEditPassword->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    mpEditWebsite = row("label_4", tr("Website:"), "editWebsite");
    auto* required = new QLabel(tr("* required"), this);
    required->setObjectName("label_5");
    required->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Row 4 is the row after the four edit rows; the note sits in the field column so it lines up
    // with the edits.
    form->setWidget(4, QFormLayout::FieldRole, required);
    layout->addLayout(form);
    mpButtonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    // The lowercase name "buttonbox" is what connectSlotsByName matches to on_buttonbox_clicked;
    // both must change together.
    mpButtonBox->setObjectName("buttonbox");
    mpButtonBox->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(mpButtonBox);
    setTabOrder(mpEditAuthor, mpEditEmail);
    setTabOrder(mpEditEmail, mpEditPassword);
    setTabOrder(mpEditPassword, mpEditWebsite);
    setTabOrder(mpEditWebsite, mpButtonBox);
    QMetaObject::connectSlotsByName(this);
    // Set once here, since this dialog's RemoteData serves only the account request.
    mpRemoteData->SetMaxReplySize(kMaxReplySize);
    setMinimumWidth(400);
    setMaximumWidth(400);
    setMaximumHeight(minimumHeight());
}

DialogPublishPreferences::~DialogPublishPreferences()
{
    delete mpRemoteData;
}

int DialogPublishPreferences::exec()
{
    return QDialog::exec();
}

void DialogPublishPreferences::showEvent(QShowEvent* event)
{
    // Reloading on every show replaces whatever was typed and cancelled last time with the stored
    // values.
    Settings settings;
    settings.beginGroup("gallery");
    mpEditAuthor->setText(settings.value("author", "").toString());
    mpEditWebsite->setText(settings.value("website", "").toString());
    settings.endGroup();
    mpEditPassword->setText(gallery_password());
    QDialog::showEvent(event);
}

void DialogPublishPreferences::on_buttonbox_clicked(QAbstractButton* button)
{
    // Cancel rejects; any button other than Ok and Cancel is ignored.
    if (button == mpButtonBox->button(QDialogButtonBox::Cancel)) {
        reject();
        return;
    }
    if (button != mpButtonBox->button(QDialogButtonBox::Ok))
        return;
    // The trimmed values are both what is sent and what OnReply stores; the website is optional
    // and may be empty.
    const QString author = mpEditAuthor->text().trimmed();
    const QString email = mpEditEmail->text().trimmed();
    const QString password = mpEditPassword->text().trimmed();
    const QString website = mpEditWebsite->text().trimmed();
    if (author.isEmpty()) {
        show_info(tr("Please enter Author's name."));
        mpEditAuthor->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (email.isEmpty()) {
        show_info(tr("Please enter your Email (Your ID)."));
        mpEditEmail->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (password.isEmpty()) {
        show_info(tr("Please enter your Password."));
        mpEditPassword->setFocus(Qt::OtherFocusReason);
        return;
    }
    auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    form->append(RemoteData::CreateTextPart("email", email));
    form->append(RemoteData::CreateTextPart("heslo", password));
    form->append(RemoteData::CreateTextPart("vkversion", QString::number(app_version_number())));
    form->append(RemoteData::CreateTextPart("platform", os_name(os_type())));
    // The dialog may be destroyed before the reply arrives; each callback checks the guarded
    // pointer and drops the result if it is gone.
    QPointer<DialogPublishPreferences> self(this);
    mpRemoteData->Post(
        GalleryConfig::Instance().GetListUrl(), form,
        [self, author, email, password, website](QByteArray const& body) {
            if (self)
                self->OnReply(body, author, email, password, website);
        },
        [self](int code, int) {
            if (self)
                self->OnError(code);
        });
}

void DialogPublishPreferences::OnReply(QByteArray const& body, QString const& author, QString const& email,
                                       QString const& password, QString const& website)
{
    const QString text = service_reply_text(body);
    // Only these two reply texts confirm the account; "msgNewUser" additionally tells the user
    // that an account was created.
    if (text == "true" || text == "msgNewUser") {
        Settings settings;
        settings.beginGroup("gallery");
        settings.setValue("author", author);
        settings.setValue("email", email);
        settings.setValue("website", website);
        settings.endGroup();
        // The password is stored through set_gallery_password rather than in the "gallery"
        // settings group.
        set_gallery_password(password);
        if (text == "msgNewUser")
            show_info(tr("Your account has been succesfully created."));
        accept();
        return;
    }
    // Every other text, an empty one included, goes to show_service_message, and the dialog stays
    // open so the user can correct the values.
    show_service_message(text);
}

void DialogPublishPreferences::OnError(int code)
{
    QString text = tr("Unable to connect to the %1 Gallery.").arg(app_name());
    // Only a timeout adds a second line; every other error code gets the generic message.
    if (code == RemoteData::kErrorTimeout)
        text += "\n\n" + tr("Connection timed out.");
    show_error(text);
}
