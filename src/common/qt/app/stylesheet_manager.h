#pragma once

#include <QFont>
#include <QObject>
#include <QString>

class QFileSystemWatcher;
class QWidget;

// The program's one style sheet, with every px length scaled to the effective DPI, and its font.
// Reloaded when the DPI changes, when the main window asks, and when a watched sheet file changes.
class StylesheetManager : public QObject
{
    Q_OBJECT
public:
    StylesheetManager();
    ~StylesheetManager() override;

    static StylesheetManager& Instance();

    // Adds the font, follows the DPI manager and loads the sheet.
    void Init();
    void SetWatchedFile(QString const& path);
    // Loads the sheet at path, scaled; null target: the whole application.
    void ApplyStylesheet(QString const& path, QWidget* target);
    QString GetPath() const { return mPath; }

    // The sheet's font at the effective DPI (12 px at 96).
    static QFont Font(int effectiveDpi);

public slots:
    void Reload();

private:
    QString mPath;
    QFileSystemWatcher* mpWatcher;
};
