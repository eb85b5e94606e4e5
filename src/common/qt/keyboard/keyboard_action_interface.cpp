/*
 * Matches keyboard actions against key events by reducing each event to Qt portable text and
 * comparing it with the stored shortcut. A press matches when its whole text equals the shortcut.
 * A release matches when the released key is any one of the shortcut's keys, so letting go of
 * either Ctrl or Right ends an action bound to Ctrl+Right. HandleKeyRelease acts only on an action
 * marked active, and FinishAction clears that mark. Shortcuts are kept in portable form and turned
 * into the Win display form only when they are read out.
 */
#include "common/qt/keyboard/keyboard_action_interface.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QStringList>

namespace
{

// The Super keys are the Windows key on X11.
bool is_meta_key(int key)
{
    return key == Qt::Key_Meta || key == Qt::Key_Super_L || key == Qt::Key_Super_R;
}

bool is_unknown_key(int key)
{
    return key == 0 || key == Qt::Key_unknown;
}

QString modifier_key_name(int key)
{
    switch (key) {
    case Qt::Key_Shift:
        return QStringLiteral("Shift");
    case Qt::Key_Control:
        return QStringLiteral("Ctrl");
    case Qt::Key_Alt:
        return QStringLiteral("Alt");
    default:
        return is_meta_key(key) ? QStringLiteral("Meta") : QString();
    }
}

} // namespace

KeyboardActionInterface::KeyboardActionInterface(QString const& id, QString const& name, QString const& key,
                                                 PainterQtInterface* painter)
    : mpPainter(painter)
    , mId(id)
    , mName(name)
    , mShortcut(key)
{}

KeyboardActionInterface::~KeyboardActionInterface() = default;

void KeyboardActionInterface::SetShortcut(QString const& text, bool portable)
{
    // Display text is converted before it is stored, so this path always leaves portable text in
    // mShortcut; e.g. Win+E is stored as Meta+E.
    mShortcut = portable ? text : ToPortable(text);
}

QString KeyboardActionInterface::GetShortcut(bool portable) const
{
    return portable ? mShortcut : ToDisplay(mShortcut);
}

bool KeyboardActionInterface::HandleKeyRelease(QKeyEvent* event)
{
    // Auto-repeated releases are skipped, so a held key does not end the action while it is still
    // held.
    if (!mActive || event->isAutoRepeat() || !MatchesKeyRelease(event))
        return false;
    FinishAction();
    return true;
}

void KeyboardActionInterface::FinishAction()
{
    mActive = false;
}

QString KeyboardActionInterface::KeyPressText(QKeyEvent* event)
{
    const int key = event->key();
    if (is_unknown_key(key))
        return QString();
    // Dropping the keypad flag makes keypad keys give the same text as the matching keys elsewhere
    // on the keyboard.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    struct Lone
    {
        Qt::KeyboardModifier mod;
        bool (*isKey)(int);
        char const* name;
    };
    static Lone const lone[] = {
        {Qt::ShiftModifier, [](int k) { return k == Qt::Key_Shift; }, "Shift"},
        {Qt::ControlModifier, [](int k) { return k == Qt::Key_Control; }, "Ctrl"},
        {Qt::AltModifier, [](int k) { return k == Qt::Key_Alt; }, "Alt"},
        {Qt::MetaModifier, is_meta_key, "Meta"},
    };
    // A lone modifier matches only when the flags hold exactly its own modifier. Pressing Shift
    // while Ctrl is held has the flags Ctrl|Shift, so it skips the table and falls through to the
    // combined text.
    for (Lone const& l : lone)
        if (mods == l.mod && l.isKey(key))
            return QString::fromLatin1(l.name);
    // X11 reports a Super key without the Meta modifier it starts.
    if (mods == Qt::NoModifier && (key == Qt::Key_Super_L || key == Qt::Key_Super_R))
        return QStringLiteral("Meta");
    // Otherwise the flags are OR-ed into the key code and Qt formats the pair; e.g. Ctrl with
    // Right gives Ctrl+Right.
    return QKeySequence(int(mods) | key).toString(QKeySequence::PortableText);
}

QString KeyboardActionInterface::KeyReleaseText(QKeyEvent* event)
{
    const int key = event->key();
    if (is_unknown_key(key))
        return QString();
    const QString modifier = modifier_key_name(key);
    if (!modifier.isEmpty())
        return modifier;
    return QKeySequence(key).toString(QKeySequence::PortableText);
}

QStringList KeyboardActionInterface::ShortcutKeys(QString const& shortcut)
{
    QStringList keys;
    QString rest = shortcut;
    static char const* const prefixes[] = {"Ctrl+", "Shift+", "Alt+", "Meta+"};
    // Each pass strips one leading modifier prefix. The loop stops when no prefix matched or one
    // character is left, so a bare + is never read as a prefix. For example, Ctrl+Shift+S yields
    // Ctrl, then Shift, then S as the remainder.
    for (bool found = true; found && rest.size() > 1;) {
        found = false;
        for (char const* prefix : prefixes) {
            const QString p = QString::fromLatin1(prefix);
            // "Ctrl+" alone would be the key "+" after "Ctrl".
            if (rest.startsWith(p) && rest.size() > p.size()) {
                keys << p.left(p.size() - 1);
                rest = rest.mid(p.size());
                found = true;
                break;
            }
        }
    }
    // An empty shortcut gives an empty list, so it matches no release.
    if (!rest.isEmpty())
        keys << rest;
    return keys;
}

bool KeyboardActionInterface::MatchesKeyPress(QKeyEvent* event) const
{
    const QString text = KeyPressText(event);
    // The emptiness check keeps an unknown key's empty text from matching an action that has no
    // shortcut.
    return !text.isEmpty() && mShortcut == text;
}

bool KeyboardActionInterface::MatchesKeyRelease(QKeyEvent* event) const
{
    const QString text = KeyReleaseText(event);
    return !text.isEmpty() && ShortcutKeys(mShortcut).contains(text);
}

QString KeyboardActionInterface::ShortcutToolTip(KeyboardActionInterface const& action)
{
    if (action.mShortcut.isEmpty())
        return QString();
    return "(" + ToDisplay(action.mShortcut) + ")";
}

QString KeyboardActionInterface::ToDisplay(QString text)
{
    // The text is taken by value, so replace edits only the copy and the caller's string is left
    // as it was.
    return text.replace(QLatin1String("Meta"), QLatin1String("Win"));
}

QString KeyboardActionInterface::ToPortable(QString text)
{
    return text.replace(QLatin1String("Win"), QLatin1String("Meta"));
}
