#pragma once

#include <QFile>
#include <QString>
#include <sys/stat.h>

// Makes a named pipe at the path. Opening it for reading waits until a writer comes, so a reader
// that opens it never returns: guard the test with a Watchdog.
inline bool MakeNamedPipe(QString const& path)
{
    return mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}
