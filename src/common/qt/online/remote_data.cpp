#include "common/qt/online/remote_data.h"

RemoteData::RemoteData(QObject* parent)
    : QObject(parent)
{}
