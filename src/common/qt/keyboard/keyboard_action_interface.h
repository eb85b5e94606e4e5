#pragma once

#include <QString>
#include <QStringList>

class PainterQtInterface;
class QKeyEvent;

// One command the keyboard can trigger. Each action decides by itself whether a key event is its
// shortcut. The shortcut is held in Qt's portable text ("Meta" for the Windows key) and shown with
// "Win" instead.
class KeyboardActionInterface
{
public:
    KeyboardActionInterface(QString const& id, QString const& name, QString const& key,
                            PainterQtInterface* painter);
    virtual ~KeyboardActionInterface();

    // portable false: the text is in display form ("Win").
    virtual void SetShortcut(QString const& text, bool portable);
    virtual QString GetShortcut(bool portable) const;
    // True when the action took the press; later actions do not see it then.
    virtual bool HandleKeyPress(QKeyEvent* event) = 0;
    virtual bool HandleKeyRelease(QKeyEvent* event);
    // Ends a held effect; harmless on an inactive action.
    virtual void FinishAction();

    bool MatchesKeyPress(QKeyEvent* event) const;
    bool MatchesKeyRelease(QKeyEvent* event) const;

    // "(Ctrl+Right)" for a button's tool tip, empty without a shortcut.
    static QString ShortcutToolTip(KeyboardActionInterface const& action);

    // The portable text of a press: the modifiers (keypad flag ignored) and the key, or a lone
    // modifier's name. Empty for a key Qt does not know.
    static QString KeyPressText(QKeyEvent* event);
    // The name of a released key alone; a modifier key gives its modifier's name.
    static QString KeyReleaseText(QKeyEvent* event);
    // The keys of a shortcut: "Ctrl+Right" gives "Ctrl" and "Right", "Ctrl++" gives "Ctrl" and "+".
    static QStringList ShortcutKeys(QString const& shortcut);
    static QString ToDisplay(QString text);
    static QString ToPortable(QString text);

    PainterQtInterface* mpPainter;
    bool mActive = false;
    bool mShowInPreferences = true;
    QString mId;
    QString mName;
    QString mShortcut;
    QString mType;
};
