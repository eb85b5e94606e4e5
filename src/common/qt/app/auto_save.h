#pragma once

#include <QString>

class PainterQtInterface;

// The safety copy of the artwork in the user data folder, written before every canvas resize and
// removed at a normal exit, so finding it at start means the last run ended abnormally.
class AutoSave
{
public:
    static AutoSave& Instance();
    ~AutoSave();

    // Also fixes the copy's path while the application object is there to tell the data folder.
    void SetPainter(PainterQtInterface* painter);
    QString GetFolder() const;
    QString GetFilePath() const;
    bool Exists() const;
    // In the painter thread; failures are swallowed (the resize goes on). The artwork writer goes
    // through a temporary file, so a failed write leaves the previous copy whole.
    void Save();
    void Remove();

private:
    AutoSave() = default;
    PainterQtInterface* mpPainter = nullptr;
    QString mFolder;
};
