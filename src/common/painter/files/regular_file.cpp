#include "common/painter/files/regular_file.h"

#include <QFileInfo>

bool is_regular_file(QString const& path)
{
    // isFile holds for regular files only: folders, pipes, sockets and devices fail it.
    return !path.isEmpty() && QFileInfo(path).isFile();
}
