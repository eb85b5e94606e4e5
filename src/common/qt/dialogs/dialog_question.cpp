/*
 * Builds a modal question box by hand: an icon and the question above a button box holding any of
 * Yes, No and Cancel, chosen by the bits of buttons. Each button and its letter shortcut call the
 * same handler, which stores the answer in mAnswer and closes the dialog; the answer is read from
 * mAnswer, not from exec. Ask wraps construction and exec for the common case. GetPushButton finds
 * a created button again by its object name.
 */
#include "common/qt/dialogs/dialog_question.h"

#include "common/painter/app/app_info.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>

DialogQuestion::DialogQuestion(QString const& title, QString const& question, int buttons, int defaultButton,
                               QWidget* parent, QMap<int, QString> const& buttonTexts)
    : QDialog(parent)
    , mpUi(new Form)
{
    // Default texts, used by code whenever buttonTexts gives none or an empty one.
    mButtonTexts[YES] = tr("Yes");
    mButtonTexts[NO] = tr("No");
    mButtonTexts[CANCEL] = tr("Cancel");

    if (objectName().isEmpty())
        setObjectName("DialogQuestion");
    resize(330, 130);
    mpUi->verticalLayout = new QVBoxLayout(this);
    mpUi->verticalLayout->setObjectName("verticalLayout");
    mpUi->horizontalLayout = new QHBoxLayout;
    mpUi->horizontalLayout->setObjectName("horizontalLayout");
    mpUi->lblImage = new QLabel("image", this);
    mpUi->lblImage->setObjectName("lblImage");
    mpUi->lblQuestion = new QLabel("TextLabel", this);
    mpUi->lblQuestion->setObjectName("lblQuestion");
    mpUi->horizontalLayout->addWidget(mpUi->lblImage);
    mpUi->horizontalLayout->addWidget(mpUi->lblQuestion, 1);
    mpUi->verticalLayout->addLayout(mpUi->horizontalLayout);
    mpUi->buttonBox = new QDialogButtonBox(this);
    mpUi->buttonBox->setObjectName("buttonBox");
    mpUi->verticalLayout->addWidget(mpUi->buttonBox);
    setWindowTitle(title);
    mpUi->lblQuestion->setText(question);

    // The style's own question icon at the style's message-box icon size; a style without one
    // leaves the label with an empty pixmap.
    QIcon const icon = style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this);
    int const iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    mpUi->lblImage->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(iconSize, iconSize));
    // The dialog follows its layout's size hint and cannot be resized by the user.
    mpUi->verticalLayout->setSizeConstraint(QLayout::SetFixedSize);

    struct Entry
    {
        Button code;
        void (DialogQuestion::*slot)();
        QDialogButtonBox::ButtonRole role;
        Qt::Key key;
        char const* name;
    };
    Entry const entries[] = {
        {YES, &DialogQuestion::handleYesClick, QDialogButtonBox::YesRole, Qt::Key_Y, "yes"},
        {NO, &DialogQuestion::handleNoClick, QDialogButtonBox::NoRole, Qt::Key_N, "no"},
        {CANCEL, &DialogQuestion::handleCancelClick, QDialogButtonBox::RejectRole, Qt::Key_C, "cancel"},
    };
    for (Entry const& e : entries) {
        // buttons = YES | CANCEL (5) skips the No entry; a value with none of the three bits
        // leaves the box without buttons.
        if (!(buttons & e.code))
            continue;
        // buttonTexts {YES: "Save"} labels Yes as Save, while No and Cancel keep their translated
        // defaults.
        QString const text = buttonTexts.value(e.code).isEmpty() ? mButtonTexts.value(e.code) : buttonTexts.value(e.code);
        auto* push = new QPushButton(text, this);
        push->setObjectName(e.name);
        connect(push, &QPushButton::clicked, this, e.slot);
        // Auto-default lets whichever button has focus take Enter; only the requested default
        // button is marked default below.
        push->setAutoDefault(true);
        push->setDefault(false);
        mpUi->buttonBox->addButton(push, e.role);
        // The plain letter, without modifiers, answers while the dialog's window is active,
        // through the same slot as a click.
        auto* shortcut = new QShortcut(QKeySequence(e.key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, e.slot);
        // A defaultButton that is not among buttons marks no default and moves no focus.
        if (defaultButton == e.code) {
            push->setDefault(true);
            push->setFocus();
        }
    }
}

DialogQuestion::~DialogQuestion()
{
    delete mpUi;
}

int DialogQuestion::Ask(QWidget* parent, QString const& question, int buttons, int defaultButton)
{
    // exec blocks until a handler closes the dialog; if it is dismissed another way, mAnswer stays
    // 0.
    DialogQuestion dialog(app_title(), question, buttons, defaultButton, parent);
    dialog.exec();
    return dialog.mAnswer;
}

QString DialogQuestion::GetText() const
{
    return mpUi->lblQuestion->text();
}

QPushButton* DialogQuestion::GetPushButton(Button button) const
{
    // Any value other than YES and NO looks up the Cancel button; a button that was not created
    // makes findChild return nullptr.
    char const* name = button == YES ? "yes" : button == NO ? "no" : "cancel";
    return findChild<QPushButton*>(name);
}

void DialogQuestion::handleYesClick()
{
    mAnswer = YES;
    close();
}

void DialogQuestion::handleNoClick()
{
    mAnswer = NO;
    close();
}

void DialogQuestion::handleCancelClick()
{
    mAnswer = CANCEL;
    close();
}
