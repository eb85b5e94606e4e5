/*
 * Builds the publish form in code: artwork name, description, tags, an instruction text with the
 * gallery's picture limits, three buttons that open website pages, a terms checkbox that gates the
 * Publish button, and a busy animation beside that button. Widgets are tied to their slots by
 * object name through connectSlotsByName, so each on_<name>_<signal> slot depends on the object
 * name set here. Publish first checks the stored gallery account, opening a preferences dialog
 * made on first need when it is incomplete, then requires a name and queues Publish_Process.
 * OnPublishBegin and OnPublishEnd switch the animation and the Publish button on and off around a
 * job.
 */
#include "common/qt/online/dialog_publish.h"

#include "common/painter/app/app_info.h"
#include "common/painter/app/settings.h"
#include "common/qt/online/dialog_publish_preferences.h"
#include "common/qt/online/gallery_config.h"
#include "common/qt/online/remote_data.h"
#include "common/qt/online/secret_store.h"
#include "common/qt/widgets/message_helpers.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QUrl>
#include <QVBoxLayout>

DialogPublish::DialogPublish(PainterQtInterface* painter, QWidget* parent)
    : QDialog(parent)
    , mpPainter(painter)
    , mpRemoteData(new RemoteData())
{
    if (objectName().isEmpty())
        setObjectName("DialogPublish");
    resize(493, 305);
    setWindowTitle(tr("Publish Image to Website Gallery"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName("verticalLayout");
    auto* grid = new QGridLayout();
    grid->setObjectName("gridLayout");
    auto* nameRow = new QHBoxLayout();
    nameRow->setObjectName("horizontalLayout_3");
    nameRow->setSpacing(0);
    // The asterisk marks the field as required; the instruction text explains it with its "*
    // Required" line.
    auto* nameLabel = new QLabel(tr("Artwork Name: * "), this);
    nameLabel->setObjectName("label");
    nameRow->addWidget(nameLabel);
    grid->addLayout(nameRow, 0, 0);
    mpEditName = new QLineEdit(this);
    mpEditName->setObjectName("editName");
    grid->addWidget(mpEditName, 0, 1);
    auto* descriptionLabel = new QLabel(tr("Description:"), this);
    descriptionLabel->setObjectName("label_2");
    grid->addWidget(descriptionLabel, 2, 0, Qt::AlignLeft | Qt::AlignTop);
    mpEditDescription = new QPlainTextEdit(this);
    mpEditDescription->setObjectName("editDescription");
    grid->addWidget(mpEditDescription, 2, 1);
    auto* tagsLabel = new QLabel(tr("Tags:"), this);
    tagsLabel->setObjectName("label_3");
    grid->addWidget(tagsLabel, 3, 0);
    mpEditTags = new QLineEdit(this);
    mpEditTags->setObjectName("editTags");
    grid->addWidget(mpEditTags, 3, 1);
    mpLabelInstructions = new QLabel(this);
    mpLabelInstructions->setObjectName("labelInstructions");
    mpLabelInstructions->setWordWrap(true);
    grid->addWidget(mpLabelInstructions, 4, 1);
    layout->addLayout(grid);
    auto* links = new QHBoxLayout();
    links->setObjectName("horizontalLayout");
    // Each link button gets the object name that connectSlotsByName matches, e.g. "buttonGallery"
    // to on_buttonGallery_clicked; renaming one breaks its connection.
    auto link = [this, links](char const* name, QString const& text) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(name);
        links->addWidget(button);
        return button;
    };
    QPushButton* gallery = link("buttonGallery", tr("Gallery"));
    QPushButton* how = link("buttonHowToPublish", tr("How to Publish"));
    QPushButton* terms = link("buttonTermsOfUse", tr("Terms of Use"));
    layout->addLayout(links);
    auto* acceptRow = new QHBoxLayout();
    acceptRow->setObjectName("horizontalLayout_4");
    // A value of -1 keeps the style's default margin on that side; only the top margin is forced
    // to 0.
    acceptRow->setContentsMargins(-1, 0, -1, -1);
    acceptRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    mpCheckboxAccept = new QCheckBox(tr(" I accept the Terms of Use"), this);
    mpCheckboxAccept->setObjectName("checkboxAccept");
    acceptRow->addWidget(mpCheckboxAccept);
    acceptRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addLayout(acceptRow);
    auto* bottom = new QVBoxLayout();
    bottom->setObjectName("verticalLayout_2");
    bottom->setSpacing(0);
    bottom->setContentsMargins(0, 0, -1, -1);
    auto* publishRow = new QHBoxLayout();
    publishRow->setObjectName("horizontalLayout_2");
    publishRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    mpButtonPublish = new QPushButton(tr("Publish"), this);
    mpButtonPublish->setObjectName("buttonPublish");
    mpButtonPublish->setMinimumWidth(90);
    // As the default button, Enter in a line edit presses Publish, but only while the button is
    // enabled.
    mpButtonPublish->setDefault(true);
    publishRow->addWidget(mpButtonPublish);
    mpLabelMovieProcessing = new QLabel(this);
    mpLabelMovieProcessing->setObjectName("labelMovieProcessing");
    mpLabelMovieProcessing->setFixedWidth(20);
    publishRow->addWidget(mpLabelMovieProcessing);
    publishRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    bottom->addLayout(publishRow);
    layout->addLayout(bottom);
    setTabOrder(mpEditName, mpEditDescription);
    setTabOrder(mpEditDescription, mpEditTags);
    setTabOrder(mpEditTags, gallery);
    setTabOrder(gallery, how);
    setTabOrder(how, terms);
    setTabOrder(terms, mpCheckboxAccept);
    setTabOrder(mpCheckboxAccept, mpButtonPublish);
    // This must come after every widget has its parent and object name; a widget created later
    // would not be connected to its on_ slot.
    QMetaObject::connectSlotsByName(this);

    mpEditName->setFocus(Qt::OtherFocusReason);
    GalleryConfig& config = GalleryConfig::Instance();
    const int height = config.GetPicMaxHeight();
    const int width = config.GetPicMaxWidth();
    // The limits come from GalleryConfig, width first: with a maximum width of 800 and height of
    // 600 the text reads "will be resized to maximum 800x600 pixels."
    mpLabelInstructions->setText(tr("Tags separate with commas, e.g.: abstract, portrait, blue, ...\n") + tr("Image")
                                 + tr(" will be resized to maximum %1x%2 pixels.\n* Required").arg(width).arg(height));
    mpLabelMovieProcessing->hide();
    // The dialog opens with the terms unaccepted and Publish disabled; on_checkboxAccept_toggled
    // then keeps the button's state equal to the checkbox.
    mpCheckboxAccept->setChecked(false);
    mpButtonPublish->setEnabled(false);
    // The movie is parented to the dialog, so Qt deletes it with the dialog; it only runs between
    // OnPublishBegin and OnPublishEnd.
    mpMovie = new QMovie(":/icons/32x32/loading.gif", QByteArray(), this);
}

DialogPublish::~DialogPublish()
{
    // RemoteData is created without a Qt parent, so it is deleted here; the widgets and the movie
    // go with the dialog's object tree.
    delete mpRemoteData;
}

int DialogPublish::exec()
{
    return QDialog::exec();
}

void DialogPublish::on_buttonGallery_clicked()
{
    // Each link appends a fixed path to website_url() and hands the result to the desktop's
    // default handler; whether it opened is not checked.
    QDesktopServices::openUrl(QUrl(website_url() + "/gallery/"));
}

void DialogPublish::on_buttonHowToPublish_clicked()
{
    QDesktopServices::openUrl(QUrl(website_url() + "/gallery/how-to-publish/"));
}

void DialogPublish::on_buttonTermsOfUse_clicked()
{
    QDesktopServices::openUrl(QUrl(website_url() + "/gallery/terms-of-use/"));
}

void DialogPublish::on_buttonPublish_clicked()
{
    Publish();
}

bool DialogPublish::IsAccountComplete() const
{
    // Missing keys read as empty strings, so an account never saved counts as incomplete.
    Settings settings;
    settings.beginGroup("gallery");
    const bool named = !settings.value("author", "").toString().isEmpty()
                       && !settings.value("email", "").toString().isEmpty();
    settings.endGroup();
    // All three of author, e-mail address and password must be non-empty; the password comes from
    // gallery_password(), not from the "gallery" settings group.
    return named && !gallery_password().isEmpty();
}

void DialogPublish::Publish()
{
    if (!IsAccountComplete()) {
        // The preferences dialog is made once and reused; it is parented to the main window when
        // there is one, otherwise to this dialog, and lives as long as that parent.
        if (!mpPreferences) {
            QWidget* owner = main_window_widget();
            mpPreferences = new DialogPublishPreferences(owner ? owner : this);
        }
        // Acceptance is taken as a complete account and is not checked again; a cancelled or
        // closed preferences dialog stops the publish.
        if (mpPreferences->exec() != QDialog::Accepted)
            return;
    }
    // Only the name is required; an empty description or empty tags do not stop the publish.
    if (mpEditName->text().isEmpty()) {
        show_info(tr("Please fill out the artwork name."));
        mpEditName->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The job is queued; it has nothing to do yet.
    QMetaObject::invokeMethod(this, "Publish_Process", Qt::QueuedConnection);
    // The signal is emitted before the queued Publish_Process runs, since a queued call waits for
    // the event loop.
    emit PublishQueued();
}

void DialogPublish::Publish_Process()
{
}

void DialogPublish::OnPublishBegin()
{
    // Disabling Publish while the animation runs keeps a second job from being started during the
    // first.
    mpMovie->start();
    mpLabelMovieProcessing->show();
    mpLabelMovieProcessing->setMovie(mpMovie);
    mpButtonPublish->setEnabled(false);
}

void DialogPublish::OnPublishEnd()
{
    mpMovie->stop();
    mpLabelMovieProcessing->hide();
    // The movie is detached and the label cleared so no last frame stays behind when the label is
    // shown again.
    mpLabelMovieProcessing->setMovie(nullptr);
    mpLabelMovieProcessing->clear();
    mpButtonPublish->setEnabled(true);
}

void DialogPublish::on_checkboxAccept_toggled(bool checked)
{
    mpButtonPublish->setEnabled(checked);
}
