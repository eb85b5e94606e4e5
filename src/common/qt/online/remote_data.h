#pragma once

#include <QObject>

// The HTTP client of the maker's web services. Nothing of its own yet.
class RemoteData : public QObject
{
    Q_OBJECT
public:
    explicit RemoteData(QObject* parent = nullptr);
};
