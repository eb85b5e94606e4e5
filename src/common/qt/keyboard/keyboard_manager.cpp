/*
 * Builds the registry of keyboard actions, keyed by category, from the main window's menus plus
 * fixed tool, timeline and remove actions, then dispatches key events to them and loads and saves
 * their shortcuts as XML sets. The constructor must run CreateActions before LoadShortcuts,
 * because a loaded set only reaches actions that already exist, matched by id. Key dispatch,
 * lookup and saving all go through Walk, which flattens mActions in category-name order, so that
 * order decides which action takes a key first. The preferences page edits a ShortcutTable copy:
 * ApplyPreferencesTable writes it back to the actions and then to the active set's file, and the
 * reset methods read the built-in default document.
 */
#include "common/qt/keyboard/keyboard_manager.h"

#include "common/painter/app/data_locations.h"
#include "common/painter/app/settings.h"
#include "common/painter/files/regular_file.h"
#include "common/qt/keyboard/keyboard_actions.h"
#include "common/qt/widgets/message_helpers.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSaveFile>
#include <QWidget>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <stdexcept>

namespace {

// Keys that only change modifiers. OnKeyPress does not treat their presses as chords, so pressing
// Ctrl alone while a mode is held does not end that mode.
bool is_modifier_key(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Meta || key == Qt::Key_Alt ||
           key == Qt::Key_Super_L || key == Qt::Key_Super_R;
}

// SaveShortcuts throws this both when the file cannot be opened and when writing or committing it
// fails.
std::runtime_error cannot_open(QString const& path)
{
    return std::runtime_error("Can not open file '" + path.toUtf8().toStdString() + "'");
}

// Reads a shortcut document whole. With childrenOnly, every element right below the root counts
// whatever its name (the default set's reading); otherwise every "action" element at any depth.
bool read_shortcut_document(QString const& path, bool childrenOnly,
                            std::vector<KeyboardManager::FileEntry>* entries, QString* error)
{
    // Entries are added as the parse goes, so after a false return they may hold part of the
    // document; the callers here use them only after a true return.
    entries->clear();
    QFileInfo info(path);
    // Tested before opening, so a folder gets its own reason.
    if (info.isDir()) {
        *error = QStringLiteral("a folder stands in its place");
        return false;
    }
    QFile file(path);
    // A path that is not a regular file and a failed open give the same reason.
    if (!is_regular_file(path) || !file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("it cannot be opened");
        return false;
    }
    // This refuses the file before reading whenever the device reports a size.
    if (file.size() > KeyboardManager::kMaxFileSize) {
        *error = QStringLiteral("it is larger than %1 bytes").arg(KeyboardManager::kMaxFileSize);
        return false;
    }
    // The size is checked again on what is read: a device may report none.
    const QByteArray bytes = file.read(KeyboardManager::kMaxFileSize + 1);
    // Reading one byte past the limit exposes an oversized file: with the 262144-byte limit, up to
    // 262145 bytes are read, and getting 262145 back means refusal.
    if (bytes.size() > KeyboardManager::kMaxFileSize) {
        *error = QStringLiteral("it is larger than %1 bytes").arg(KeyboardManager::kMaxFileSize);
        return false;
    }
    QXmlStreamReader xml(bytes);
    // Depth counts open elements: the root is at depth 1 and its direct children are at depth 2.
    int depth = 0;
    bool rootSeen = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::DTD) {
            // Declarations could define entities; a shortcut set needs none.
            *error = QStringLiteral("it declares a document type");
            return false;
        }
        // An unresolved entity reference also stops the read.
        if (token == QXmlStreamReader::EntityReference) {
            *error = QStringLiteral("it refers to an entity");
            return false;
        }
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (!rootSeen) {
                rootSeen = true;
                // The first element must be named "actions"; any other name fails the whole read.
                if (xml.name() != QLatin1String("actions")) {
                    *error = QStringLiteral("its first element is not \"actions\"");
                    return false;
                }
                // The root itself never becomes an entry.
                continue;
            }
            // For <actions><action/><group><action/></group></actions>, childrenOnly yields the
            // first action and the group, while the default reading yields both action elements. A
            // missing id or shortcut attribute gives an empty string.
            const bool counts = childrenOnly ? depth == 2 : xml.name() == QLatin1String("action");
            if (counts) {
                QXmlStreamAttributes const attributes = xml.attributes();
                entries->push_back({attributes.value("id").toString(), attributes.value("shortcut").toString()});
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    // Malformed or truncated XML ends the loop with an error, and the reason includes the line
    // where the parser stopped.
    if (xml.hasError()) {
        *error = QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
        return false;
    }
    if (!rootSeen) {
        *error = QStringLiteral("it holds no \"actions\" element");
        return false;
    }
    return true;
}

} // namespace

// The actions are created first so that the loaded set can find them by id. A read failure is
// shown once, and the actions keep their built-in shortcuts.
KeyboardManager::KeyboardManager(PainterQtInterface* painter, QObject* parent)
    : QObject(parent)
    , mpPainter(painter)
{
    CreateActions();
    const QString setName = ActiveSetName();
    const QString error = LoadShortcuts(setName);
    if (!error.isEmpty())
        show_error(error);
}

KeyboardManager::~KeyboardManager() = default;

void KeyboardManager::CreateActions()
{
    QWidget* window = main_window_widget();
    // With no main window or no menu bar, only the fixed Tools, Timeline and Edit categories are
    // built.
    QMenuBar* bar = window ? window->findChild<QMenuBar*>() : nullptr;
    if (bar) {
        // Depth first, in creation order: a menu's own menus come right after it.
        for (QMenu* menu : bar->findChildren<QMenu*>()) {
            std::vector<ActionPtr> list;
            bool shown = false;
            for (QAction* action : menu->actions()) {
                // Only QActions that carry an "id" property become keyboard actions; all other
                // menu entries are passed over.
                if (!action->property("id").isValid())
                    continue;
                auto item = std::make_shared<KeyboardActionMenu>(mpPainter, action);
                item->mType = "menu";
                // A category is listed for the preferences page only when at least one of its
                // actions is shown there, but all of its actions are kept in mActions.
                shown = shown || item->mShowInPreferences;
                list.push_back(item);
            }
            if (list.empty())
                continue;
            // Mnemonic markers are dropped, so "&Edit" becomes "Edit", which is the key the Remove
            // action looks for below. A later menu with the same title replaces the earlier menu's
            // list.
            const QString name = menu->title().remove('&');
            mActions[name] = list;
            if (shown && !mCategoryNames.contains(name))
                mCategoryNames << name;
        }
    }
    // Fixed actions are tagged "widget", against "menu" for menu commands; the tag goes into the
    // preferences table.
    auto widget = [](ActionPtr action) {
        action->mType = "widget";
        return action;
    };
    mActions["Tools"] = {widget(std::make_shared<KeyboardActionMoveCanvas>(mpPainter))};
    mCategoryNames << "Tools";
    mActions["Timeline"] = {widget(std::make_shared<KeyboardActionPlayAnimation>(mpPainter)),
                            widget(std::make_shared<KeyboardActionAddKeyframe>(mpPainter)),
                            widget(std::make_shared<KeyboardActionPrevKeyframe>(mpPainter)),
                            widget(std::make_shared<KeyboardActionNextKeyframe>(mpPainter)),
                            widget(std::make_shared<KeyboardActionPrevFrame>(mpPainter)),
                            widget(std::make_shared<KeyboardActionNextFrame>(mpPainter))};
    mCategoryNames << "Timeline";
    ActionPtr remove = widget(std::make_shared<KeyboardActionRemove>(mpPainter));
    // Remove joins the Edit menu's category when the loop built one; otherwise it gets an Edit
    // category of its own.
    auto edit = mActions.find("Edit");
    if (edit != mActions.end() && !edit->empty()) {
        edit->push_back(remove);
    } else {
        mActions["Edit"] = {remove};
        mCategoryNames << "Edit";
    }
}

std::vector<KeyboardManager::ActionPtr> KeyboardManager::Walk() const
{
    // A copy: the actions stay alive while their handlers run.
    std::vector<ActionPtr> all;
    // QMap iterates by key, so actions come alphabetically by category name, and in registration
    // order within each category.
    for (auto it = mActions.begin(); it != mActions.end(); ++it)
        all.insert(all.end(), it->begin(), it->end());
    return all;
}

bool KeyboardManager::OnKeyPress(QKeyEvent* event)
{
    const std::vector<ActionPtr> all = Walk();
    // A chord ends whatever is held before anything else happens.
    if (!is_modifier_key(event->key()) && event->modifiers() != Qt::NoModifier && !event->isAutoRepeat())
        for (ActionPtr const& action : all)
            action->FinishAction();
    // The search ends at the first action, in Walk order, that takes the key.
    for (ActionPtr const& action : all)
        if (action->HandleKeyPress(event))
            return true;
    return false;
}

bool KeyboardManager::OnKeyRelease(QKeyEvent* event)
{
    for (ActionPtr const& action : Walk())
        if (action->HandleKeyRelease(event))
            return true;
    return false;
}

KeyboardManager::ActionPtr KeyboardManager::GetAction(QString const& id) const
{
    // The search is linear; if two actions share an id, the one in the earlier category wins.
    for (ActionPtr const& action : Walk())
        if (action->mId == id)
            return action;
    return {};
}

ShortcutTable KeyboardManager::GetPreferencesTable() const
{
    ShortcutTable table;
    for (auto it = mActions.begin(); it != mActions.end(); ++it) {
        // Every category gets a key, even one with no shown actions, so its list may be empty.
        std::vector<ShortcutEntry>& entries = table[it.key()];
        for (ActionPtr const& action : *it)
            if (action->mShowInPreferences)
                entries.push_back(std::make_shared<QStringList>(QStringList{
                    action->mId, action->mName, action->GetShortcut(false), action->mType, "1"}));
    }
    return table;
}

void KeyboardManager::SetShortcutsFromTable(ShortcutTable const& table)
{
    for (auto it = table.begin(); it != table.end(); ++it) {
        // An unknown category gives an empty list, so its entries change nothing.
        const std::vector<ActionPtr> list = mActions.value(it.key());
        for (ShortcutEntry const& entry : *it) {
            // Entries with fewer than three fields have no shortcut and are skipped.
            if (!entry || entry->size() < 3)
                continue;
            for (ActionPtr const& action : list)
                if (action->mId == entry->at(0)) {
                    action->SetShortcut(entry->at(2), false);
                    break;
                }
        }
    }
}

void KeyboardManager::ApplyPreferencesTable(ShortcutTable const& table)
{
    // The shortcuts are set before saving, so the written set holds the new values.
    SetShortcutsFromTable(table);
    SaveShortcuts(ActiveSetName());
}

bool KeyboardManager::ReadDefaults(std::vector<FileEntry>* entries)
{
    QString error;
    // The reason is dropped; callers only learn that the defaults could not be read.
    return read_shortcut_document(DefaultSetPath(), true, entries, &error);
}

void KeyboardManager::ResetTableToDefaults(ShortcutTable& table) const
{
    std::vector<FileEntry> defaults;
    if (!ReadDefaults(&defaults))
        return;
    // The break stops only the search within one category, so the same id in another category is
    // updated too. Entries with no default keep their shortcut, and an id repeated in the default
    // file ends with its later value.
    for (FileEntry const& element : defaults)
        for (auto it = table.begin(); it != table.end(); ++it)
            for (ShortcutEntry& entry : *it)
                if (entry && !entry->isEmpty() && entry->at(0) == element.id && entry->size() > 2) {
                    (*entry)[2] = KeyboardActionInterface::ToDisplay(element.shortcut);
                    break;
                }
}

void KeyboardManager::ResetEntryToDefault(ShortcutEntry& entry) const
{
    std::vector<FileEntry> defaults;
    // An entry with no shortcut field is left as it is.
    if (!entry || entry->size() < 3 || !ReadDefaults(&defaults))
        return;
    // The first default element with the entry's id wins; if none matches, the entry stays
    // unchanged.
    for (FileEntry const& element : defaults)
        if (element.id == entry->at(0)) {
            (*entry)[2] = KeyboardActionInterface::ToDisplay(element.shortcut);
            return;
        }
}

// ---- shortcut files ----------------------------------------------------------------------------

QString KeyboardManager::DefaultSetPath()
{
    // A Qt resource path: the built-in set is compiled into the program and is never written by
    // SaveShortcuts.
    return QStringLiteral(":/configs/keyboard_default.xml");
}

QString KeyboardManager::SafeSetName(QString const& name)
{
    // \A and \z anchor the whole name, so "Sketch_2" passes while "my set" or "../x" becomes
    // "active".
    static const QRegularExpression plain(QStringLiteral("\\A[A-Za-z0-9_-]+\\z"));
    return plain.match(name).hasMatch() ? name : QStringLiteral("active");
}

QString KeyboardManager::ActiveSetName()
{
    Settings settings;
    settings.beginGroup("shortcut");
    // When no setting is stored the value is empty, which fails the pattern and gives "active".
    const QString name = settings.value("filename").toString();
    settings.endGroup();
    return SafeSetName(name);
}

QString KeyboardManager::SetPath(QString const& setName)
{
    // For example, "Sketch_2" gives <data location>/Keyboard/keyboard_Sketch_2.xml. The name is
    // filtered again here, so every caller gets a path inside that folder.
    return data_location() + "/Keyboard/keyboard_" + SafeSetName(setName) + ".xml";
}

bool KeyboardManager::ReadShortcutFile(QString const& path, std::vector<FileEntry>* entries, QString* error)
{
    return read_shortcut_document(path, false, entries, error);
}

QString KeyboardManager::LoadShortcuts(QString const& setName)
{
    // Only the exact name "default" reads the resource; every other name reads a file in the
    // user's data folder.
    const QString path = setName == QLatin1String("default") ? DefaultSetPath() : SetPath(setName);
    QFileInfo info(path);
    // A missing file is not an error; the current shortcuts stay in place.
    if (!info.exists())
        return QString();
    std::vector<FileEntry> entries;
    QString reason;
    // Nothing is applied unless the whole file was read cleanly.
    if (!ReadShortcutFile(path, &entries, &reason))
        return tr("The keyboard shortcuts in '%1' could not be read (%2). The built-in shortcuts are used.")
            .arg(QDir::toNativeSeparators(path), reason);
    const std::vector<ActionPtr> all = Walk();
    // Each entry sets the first action with its id, in file (portable) form. A later entry for the
    // same id overrides an earlier one, and ids with no matching action are ignored.
    for (FileEntry const& entry : entries)
        for (ActionPtr const& action : all)
            if (action->mId == entry.id) {
                action->SetShortcut(entry.shortcut, true);
                break;
            }
    return QString();
}

void KeyboardManager::SaveShortcuts(QString const& setName)
{
    // Saving under "default" writes a user file named keyboard_default.xml, not the resource that
    // LoadShortcuts reads for that name.
    const QString path = SetPath(setName);
    // The Keyboard folder is created if it is missing.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and renames it into place on commit; if an exception
    // leaves before the commit, the existing file stays untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw cannot_open(path);
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(4);
    xml.writeStartDocument("1.0");
    xml.writeStartElement("actions");
    // Every action is written in portable form, including actions hidden from the preferences
    // page.
    for (ActionPtr const& action : Walk()) {
        xml.writeEmptyElement("action");
        xml.writeAttribute("id", action->mId);
        xml.writeAttribute("shortcut", action->GetShortcut(true));
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    // A stream error or a failed rename throws the same message as a failed open.
    if (xml.hasError() || !file.commit())
        throw cannot_open(path);
}
