#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class KeyboardActionInterface;
class PainterQtInterface;
class QKeyEvent;

// One shown action on the shortcuts page: id, display name, shortcut in display form ("Win"),
// kind ("menu" or "widget") and "1".
using ShortcutEntry = std::shared_ptr<QStringList>;
// Category name to the entries of its shown actions.
using ShortcutTable = QMap<QString, std::vector<ShortcutEntry>>;

// The registry of keyboard actions, by category, and the one place keys reach them through. Menu
// commands fire through the shortcuts on their QActions; the manager keeps those in step, loads
// them from the active shortcut set and saves them back.
class KeyboardManager : public QObject
{
    Q_OBJECT
public:
    using ActionPtr = std::shared_ptr<KeyboardActionInterface>;

    // The menus are taken from the registered main window. The active set is loaded; a set that
    // cannot be read leaves the built-in shortcuts and is reported once.
    explicit KeyboardManager(PainterQtInterface* painter, QObject* parent = nullptr);
    ~KeyboardManager() override;

    // True when an action took the key.
    bool OnKeyPress(QKeyEvent* event);
    bool OnKeyRelease(QKeyEvent* event);

    // Empty when no action has the id.
    ActionPtr GetAction(QString const& id) const;
    QStringList GetCategories() const { return mCategoryNames; }
    QMap<QString, std::vector<ActionPtr>> const& GetActions() const { return mActions; }

    ShortcutTable GetPreferencesTable() const;
    // Sets the shortcuts of the table and writes the active set; throws std::runtime_error when it
    // cannot be written (the actions keep their new shortcuts).
    void ApplyPreferencesTable(ShortcutTable const& table);
    // From the built-in default set; an unreadable default changes nothing.
    void ResetTableToDefaults(ShortcutTable& table) const;
    void ResetEntryToDefault(ShortcutEntry& entry) const;

    // Reads a whole set and applies it only when every part of it could be read; "default" is the
    // built-in set. A missing file is no error. Returns the error, empty on success.
    QString LoadShortcuts(QString const& setName);
    // Writes every action through a temporary file renamed into place; throws std::runtime_error.
    void SaveShortcuts(QString const& setName);

    // The name of the active set from the settings; one that is not a plain name (letters, digits,
    // "_", "-") is "active", so no file outside the shortcut folder is touched.
    static QString ActiveSetName();
    static QString SafeSetName(QString const& name);
    static QString SetPath(QString const& setName);
    static QString DefaultSetPath();

    // Larger shortcut files are refused unread.
    static constexpr qint64 kMaxFileSize = 256 * 1024;

    struct FileEntry
    {
        QString id;
        QString shortcut;
    };
    // Every action element of a whole shortcut document at any depth below the root "actions",
    // in document order; false with the reason when any part of it cannot be read.
    static bool ReadShortcutFile(QString const& path, std::vector<FileEntry>* entries, QString* error);

private:
    void CreateActions();
    void SetShortcutsFromTable(ShortcutTable const& table);
    std::vector<ActionPtr> Walk() const;
    // The default set's elements, children of its root in document order.
    static bool ReadDefaults(std::vector<FileEntry>* entries);

    QMap<QString, std::vector<ActionPtr>> mActions;
    QStringList mCategoryNames;
    PainterQtInterface* mpPainter;
};
