/*
 * Runs the feedback dialog. The constructor builds the widgets in code, restores the saved email,
 * makes the three type buttons exclusive and registers a callback with DpiManager that rescales
 * the dialog's sizes. Send checks the email and the message, saves the email, shows the busy state
 * and posts a multipart form through RemoteData. Its success and failure callbacks land in OnReply
 * or OnError, and each of these first clears the busy state through OnSendEnd. The callbacks hold
 * a QPointer to the dialog and do nothing once it has been destroyed.
 */
#include "common/qt/online/dialog_feedback.h"

#include "common/painter/app/app_info.h"
#include "common/painter/app/settings.h"
#include "common/qt/app/dpi_manager.h"
#include "common/qt/online/install_facts.h"
#include "common/qt/online/remote_data.h"
#include "common/qt/online/service_cipher.h"
#include "common/qt/online/service_message.h"
#include "common/qt/widgets/message_helpers.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHttpMultiPart>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QTextStream>
#include <QVBoxLayout>
#include <cmath>

namespace
{
// Rescales a length by to/from, rounding to nearest and keeping any nonzero result at least 1: 478
// from 96 to 144 gives 717, and 1 from 300 to 96 rounds to 0 and is raised to 1; zero stays zero.
int scaled(int length, int from, int to)
{
    if (length == 0)
        return 0;
    return std::max(1, int(std::lround(double(length) * to / from)));
}
} // namespace

DialogFeedback::DialogFeedback(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("DialogFeedback");
    setWindowTitle(tr("Send Feedback"));
    resize(400, 478);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName("verticalLayout");
    layout->setSpacing(6);
    auto* typeLabelRow = new QHBoxLayout();
    typeLabelRow->setObjectName("horizontalLayout_2");
    auto* typeLabel = new QLabel(tr("Feedback type:"), this);
    typeLabel->setObjectName("label_4");
    typeLabelRow->addWidget(typeLabel);
    layout->addLayout(typeLabelRow);
    auto* typeRow = new QHBoxLayout();
    typeRow->setObjectName("horizontalLayout_3");
    typeRow->setSpacing(3);
    auto typeButton = [this, typeRow](char const* name, QString const& text, char const* icon) {
        auto* button = new QPushButton(QIcon(icon), text, this);
        button->setObjectName(name);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::ClickFocus);
        typeRow->addWidget(button);
        return button;
    };
    mpButtonTypeBravo = typeButton("buttonTypeBravo", tr("Bravo"), ":/icons/final/feedback_thumb.png");
    mpButtonTypeIdea = typeButton("buttonTypeIdea", tr("Idea"), ":/icons/final/feedback_idea.png");
    mpButtonTypeBug = typeButton("buttonTypeBug", tr("Bug"), ":/icons/final/feedback_bug.png");
    typeRow->addItem(new QSpacerItem(40, 5, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addLayout(typeRow);
    layout->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Fixed));
    auto* emailLabel = new QLabel(tr("Email:"), this);
    emailLabel->setObjectName("label");
    layout->addWidget(emailLabel);
    mpEditEmail = new QLineEdit(this);
    mpEditEmail->setObjectName("editEmail");
    emailLabel->setBuddy(mpEditEmail);
    layout->addWidget(mpEditEmail);
    layout->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Fixed));
    auto* messageLabel = new QLabel(tr("Message:"), this);
    messageLabel->setObjectName("label_2");
    layout->addWidget(messageLabel);
    mpEditMessage = new QPlainTextEdit(this);
    mpEditMessage->setObjectName("editMessage");
    mpEditMessage->setFocusPolicy(Qt::ClickFocus);
    messageLabel->setBuddy(mpEditMessage);
    layout->addWidget(mpEditMessage);
    layout->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Fixed));
    auto* bottomRow = new QHBoxLayout();
    bottomRow->setObjectName("horizontalLayout_4");
    bottomRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    mpLabelMovieProcessing = new QLabel(this);
    mpLabelMovieProcessing->setObjectName("labelMovieProcessing");
    bottomRow->addWidget(mpLabelMovieProcessing);
    mpButtonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    mpButtonBox->setObjectName("buttonBox");
    mpButtonBox->setFocusPolicy(Qt::StrongFocus);
    bottomRow->addWidget(mpButtonBox);
    layout->addLayout(bottomRow);
    setTabOrder(mpButtonTypeBravo, mpButtonTypeIdea);
    setTabOrder(mpButtonTypeIdea, mpButtonTypeBug);
    setTabOrder(mpButtonTypeBug, mpEditEmail);
    setTabOrder(mpEditEmail, mpEditMessage);
    // Binds on_buttonBox_clicked to mpButtonBox through its object name "buttonBox"; renaming
    // either one breaks that binding.
    QMetaObject::connectSlotsByName(this);

    mpButtonBox->button(QDialogButtonBox::Ok)->setText(tr("&Send"));
    Settings settings;
    mpEditEmail->setText(settings.value("email", "").toString());
    // The group makes the three checks exclusive, and checking Bravo right away means TypeWord
    // finds a checked button from the start.
    mpTypeGroup = new QButtonGroup(this);
    mpTypeGroup->addButton(mpButtonTypeBravo);
    mpTypeGroup->addButton(mpButtonTypeBug);
    mpTypeGroup->addButton(mpButtonTypeIdea);
    mpTypeGroup->setExclusive(true);
    mpButtonTypeBravo->setChecked(true);
    mpEditEmail->setFocus();
    // Created without a parent and deleted by hand in the destructor.
    mpRemoteData = new RemoteData();
    mpRemoteData->SetMaxReplySize(kMaxReplySize);
    mpMovie = new QMovie(":/icons/32x32/loading.gif", QByteArray(), this);
    QPointer<DialogFeedback> self(this);
    DpiManager::Instance().AddCallback(
        thread(),
        [self](int from, int to) {
            // A from of 0 or less is skipped so that scaled never divides by it, and equal values
            // need no change.
            if (!self || from <= 0 || from == to)
                return;
            // The minimum is rescaled before resize so that, when shrinking, the old and larger
            // minimum does not hold the new size back.
            const QSize minimum = self->minimumSize();
            self->setMinimumSize(scaled(minimum.width(), from, to), scaled(minimum.height(), from, to));
            self->resize(scaled(self->width(), from, to), scaled(self->height(), from, to));
        },
        true, this);
}

DialogFeedback::~DialogFeedback()
{
    // A pending request is dropped without calling back.
    delete mpRemoteData;
}

void DialogFeedback::OnSendBegin()
{
    mpMovie->start();
    mpLabelMovieProcessing->setMovie(mpMovie);
    // Disabling OK keeps a second send from starting while one is pending; OnSendEnd turns the
    // button back on.
    mpButtonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
}

void DialogFeedback::OnSendEnd()
{
    mpMovie->stop();
    mpLabelMovieProcessing->setMovie(nullptr);
    mpLabelMovieProcessing->clear();
    mpButtonBox->button(QDialogButtonBox::Ok)->setEnabled(true);
}

void DialogFeedback::on_buttonBox_clicked(QAbstractButton* button)
{
    // Ok sends but does not close the dialog; it closes only through accept in OnReply, or through
    // reject on Cancel.
    if (button == mpButtonBox->button(QDialogButtonBox::Ok))
        Send();
    else if (button == mpButtonBox->button(QDialogButtonBox::Cancel))
        reject();
}

QString DialogFeedback::TypeWord() const
{
    if (mpButtonTypeBravo->isChecked())
        return "bravo";
    if (mpButtonTypeBug->isChecked())
        return "bug";
    if (mpButtonTypeIdea->isChecked())
        return "idea";
    return "bravo";
}

void DialogFeedback::Send()
{
    const QString email = mpEditEmail->text().trimmed();
    {
        // The trimmed email is saved before it is checked, so even an address that fails the check
        // is remembered; the block ends the Settings object's life before the checks run.
        Settings settings;
        settings.setValue("email", email);
    }
    static const QRegularExpression address(".*@.*\\..*");
    if (!address.match(email).hasMatch()) {
        show_info(tr("Please fill out your email address."));
        mpEditEmail->setFocus();
        return;
    }
    const QString message = mpEditMessage->toPlainText();
    // A message of only blanks is refused, although the message is sent untrimmed.
    if (message.trimmed().isEmpty()) {
        show_info(tr("Please fill out your message."));
        mpEditMessage->setFocus();
        return;
    }
    // The busy state starts before posting, so every path after it reaches OnSendEnd through
    // OnReply or OnError.
    OnSendBegin();
    QString facts;
    {
        QTextStream stream(&facts);
        stream << "version=" << app_version_number() << "\n";
        stream << "version_text=" << app_version() << "\n";
        stream << "mac=" << machine_hardware_address() << "\n";
        stream << "user=" << home_folder_name() << "\n";
        stream << "os=" << os_name(os_type()) << "\n";
        // Flushed inside the block so that every line is in facts before it is enciphered below.
        stream.flush();
    }
    auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    // The five facts lines go enciphered and percent-encoded in the "id" part; type, email and
    // message are sent as plain text parts.
    form->append(RemoteData::CreateTextPart("id", ServiceCipher::PercentEncoded(ServiceCipher::EncipherText(facts))));
    form->append(RemoteData::CreateTextPart("type", TypeWord()));
    form->append(RemoteData::CreateTextPart("email", email));
    form->append(RemoteData::CreateTextPart("message", message));
    QPointer<DialogFeedback> self(this);
    const bool sent = mpRemoteData->Post(
        feedback_url(), form,
        [self](QByteArray const& body) {
            if (self)
                self->OnReply(body);
        },
        [self](int code, int) {
            if (self)
                self->OnError(code);
        });
    // A post that cannot start is reported as an invalid URL, which also ends the busy state.
    if (!sent)
        OnError(RemoteData::kErrorInvalidUrl);
}

void DialogFeedback::OnReply(QByteArray const& body)
{
    OnSendEnd();
    const QString text = service_reply_text(body);
    // An empty service text means success and closes the dialog; any other text is shown, and the
    // dialog stays open with OK enabled for another try.
    if (text.isEmpty()) {
        show_info(tr("Thank you, your feedback was succesfully sent."));
        accept();
        return;
    }
    show_service_message(text);
}

void DialogFeedback::OnError(int code)
{
    OnSendEnd();
    // Every error code gives the same connection message; only a timeout adds its own line, and
    // the dialog stays open.
    QString text = tr("Unable to connect to the %1 server.").arg(app_name());
    if (code == RemoteData::kErrorTimeout)
        text += "\n\n" + tr("Connection timed out.");
    show_error(text);
}
