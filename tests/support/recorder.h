#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QVector>
#include <functional>
#include <utility>

// Records what a callback hears, in order, with the thread each call ran in. The listeners may
// run in any thread; the readers return a snapshot.
template <typename T> class Recorder
{
public:
    // A callback that records its argument.
    std::function<void(T)> Listener()
    {
        return [this](T value) { Record(std::move(value)); };
    }
    // A callback of several arguments, recorded together as one T (a std::pair, for example).
    template <typename A, typename B, typename... More> std::function<void(A, B, More...)> Listener()
    {
        return [this](A a, B b, More... more) { Record(T{std::move(a), std::move(b), std::move(more)...}); };
    }

    void Record(T value)
    {
        QMutexLocker lock(&mMutex);
        mValues.append(std::move(value));
        mThreads.append(QThread::currentThread());
    }

    int Count() const
    {
        QMutexLocker lock(&mMutex);
        return mValues.size();
    }
    T operator[](int i) const
    {
        QMutexLocker lock(&mMutex);
        return mValues.at(i);
    }
    QVector<T> Values() const
    {
        QMutexLocker lock(&mMutex);
        return mValues;
    }
    QVector<QThread*> Threads() const
    {
        QMutexLocker lock(&mMutex);
        return mThreads;
    }

private:
    mutable QMutex mMutex;
    QVector<T> mValues;
    QVector<QThread*> mThreads;
};
