/*
 * Shows a message picked by id, with an OK button and a checkbox to stop it from appearing again.
 * Before showing anything, exec consults a per-id flag in the dialog_info settings group.
 * Confirming with the box checked stores false under that id's key. Id 0 gets a built-in text and
 * a Cancel button, and other ids rely on SetText.
 */
#include "common/qt/dialogs/dialog_info.h"

#include "common/painter/app/app_info.h"
#include "common/painter/app/settings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

DialogInfo::DialogInfo(int id, QWidget* parent)
    : QDialog(parent)
    , mId(id)
{
    setObjectName("DialogInfo");
    resize(370, 81);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName("verticalLayout");
    mpLabel = new QLabel("info", this);
    mpLabel->setObjectName("label");
    mpLabel->setWordWrap(true);
    layout->addWidget(mpLabel);
    layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto* row = new QHBoxLayout;
    row->setObjectName("horizontalLayout");
    mpCheckbox = new QCheckBox(tr("Dont show this message again"), this);
    mpCheckbox->setObjectName("checkboxDontShowAgain");
    row->addWidget(mpCheckbox);
    mpButtonBox = new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Horizontal, this);
    mpButtonBox->setObjectName("buttonbox");
    row->addWidget(mpButtonBox);
    layout->addLayout(row);
    connect(mpButtonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(mpButtonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // This auto-connects on_buttonbox_clicked to the button box named "buttonbox" above, so that
    // name must not change.
    QMetaObject::connectSlotsByName(this);

    setWindowTitle(app_title());
    // Only id 0 adds Cancel; every other id shows OK alone.
    if (id == 0) {
        SetText(tr("Only a single stroke can be painted on a vector layer. Painting another stroke discards the "
                   "previous one.\n\nWould you like to discard the stroke and paint a new one?"));
        mpButtonBox->addButton(QDialogButtonBox::Cancel);
    }
}

DialogInfo::~DialogInfo() = default;

// There is one key per id; for example, id 0 gives show_dialog_id_0.
QString DialogInfo::Key() const
{
    return QString("show_dialog_id_%1").arg(mId);
}

void DialogInfo::SetText(QString const& text)
{
    mpLabel->setText(text);
}

int DialogInfo::exec()
{
    bool show = true;
    {
        // The settings object lives only in this block, so it is gone before the modal loop
        // starts.
        Settings settings;
        settings.beginGroup("dialog_info");
        show = settings.value(Key(), QVariant()).toBool();
    }
    // When the stored flag is not true, the dialog is skipped and the caller gets Accepted, as if
    // OK had been pressed.
    if (!show)
        return QDialog::Accepted;
    return QDialog::exec();
}

void DialogInfo::on_buttonbox_clicked(QAbstractButton* button)
{
    if (button == mpButtonBox->button(QDialogButtonBox::Ok)) {
        // Only OK with the box checked stores the flag, and sync writes it out at once; Cancel
        // never stores anything.
        if (mpCheckbox->isChecked()) {
            Settings settings;
            settings.beginGroup("dialog_info");
            settings.setValue(Key(), false);
            settings.endGroup();
            settings.sync();
        }
        accept();
    } else if (button == mpButtonBox->button(QDialogButtonBox::Cancel)) {
        reject();
    }
}
