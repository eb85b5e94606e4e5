#pragma once

#include <QMutex>
#include <QString>

// A QMutex that carries a name, for identification only. Owners embed it by value; it is
// recursive unless the owner asks otherwise.
class NamedMutex
{
public:
    explicit NamedMutex(QString const& name, QMutex::RecursionMode mode = QMutex::Recursive);

    NamedMutex(NamedMutex const&) = delete;
    NamedMutex& operator=(NamedMutex const&) = delete;

    QMutex* GetMutex() { return &mMutex; }
    QString const& GetName() const { return mName; }

    void Lock() { mMutex.lock(); }
    void Unlock() { mMutex.unlock(); }
    bool TryLock() { return mMutex.tryLock(); }

private:
    QMutex mMutex;
    QString mName;
};
