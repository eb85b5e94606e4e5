#pragma once

#include <QFile>
#include <QString>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

// What a test sees of another thread without giving it time: whether it has come as far as a lock
// and sleeps there. A check that a thread waits for a lock asks this instead of pausing and seeing
// that the thread has not finished, which passes on a slow machine whatever the thread does.

// The calling thread's id in the kernel.
inline pid_t current_thread_id()
{
    return pid_t(syscall(SYS_gettid));
}

// Whether the thread sleeps in the kernel's wait for a futex, as one blocked on a mutex does.
inline bool waits_on_a_lock(pid_t tid)
{
    QFile call(QString("/proc/self/task/%1/syscall").arg(tid));
    return call.open(QIODevice::ReadOnly) && call.readAll().split(' ').value(0).toLong() == SYS_futex;
}
