/*
 * Holds the process-wide diagnostics singleton and formats log lines. The singleton notes the
 * steady-clock start when it is built. It hands out thread numbers, in order of first request,
 * under its mutex. At exit its destructor saves the debug switch into file-level flags, so later
 * log calls read those flags and do not touch the destroyed object.
 */
#include "common/painter/base/dbg.h"

#include <QMutexLocker>
#include <QThread>
#include <chrono>
#include <iomanip>
#include <iostream>

namespace
{

// These outlive the singleton; the second holds its debug switch once it is destroyed.
std::atomic<bool> gDbgDestroyed{false};
std::atomic<bool> gDebugEnabledAtExit{true};

int64_t steady_clock_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

Dbg::Dbg()
    : mStartNs(steady_clock_ns())
{}

Dbg::~Dbg()
{
    std::cerr << "Dbg destructor" << std::endl;
    // The switch is stored before the destroyed mark, so a reader that sees the mark also sees the
    // saved switch.
    gDebugEnabledAtExit.store(mDebugEnabled.load());
    gDbgDestroyed.store(true);
}

Dbg& Dbg::Instance()
{
    static Dbg instance;
    return instance;
}

bool Dbg::IsDestroyed()
{
    return gDbgDestroyed.load();
}

bool Dbg::IsLogEnabled()
{
    if (IsDestroyed())
        return gDebugEnabledAtExit.load();
    return Instance().IsDebugEnabled();
}

bool Dbg::IsDebugLineEnabled()
{
    return !IsDestroyed() && Instance().IsEnabled() && IsLogEnabled();
}

int Dbg::GetThreadIndex()
{
    QMutexLocker lock(&mLock);
    Qt::HANDLE const id = QThread::currentThreadId();
    auto it = mThreadNumbersMap.constFind(id);
    if (it != mThreadNumbersMap.constEnd())
        return it.value();
    // The first thread to ask gets 0, the next gets 1, and a thread keeps its number on later
    // calls.
    int const index = mThreadNumbersMap.size();
    mThreadNumbersMap.insert(id, index);
    return index;
}

float Dbg::GetElapsedSeconds() const
{
    return static_cast<float>(static_cast<float>(steady_clock_ns() - mStartNs) * 1e-9);
}

QString Dbg::GetElapsedString() const
{
    return FormatElapsedSeconds(GetElapsedSeconds());
}

QString Dbg::FormatElapsedSeconds(float seconds)
{
    // The field is six wide with two decimals and zero-padded, so 3.5 seconds gives 003.50.
    return QString("%1").arg(seconds, 6, 'f', 2, QChar('0'));
}

void Dbg::WriteLogLine(std::ostream& os, char const* file, int line, std::string const& message)
{
    float seconds = 0.0f;
    int thread = -1;
    // After exit the time reads zero and no thread number is written.
    if (!IsDestroyed()) {
        Dbg& dbg = Instance();
        seconds = dbg.GetElapsedSeconds();
        if (dbg.IsThreadNumbersOn())
            thread = dbg.GetThreadIndex();
    }
    WriteLogLine(os, seconds, thread, file, line, message);
}

void Dbg::WriteLogLine(std::ostream& os, float seconds, int threadIndex, char const* file, int line,
                       std::string const& message)
{
    std::streamsize const precision = os.precision();
    // The time is right-aligned in eight characters: 12.3456 seconds prints as [   12.35].
    os << "[" << std::fixed << std::setprecision(2) << std::right << std::setw(8) << seconds << "] ";
    os.precision(precision);
    if (threadIndex >= 0)
        os << "thr#" << threadIndex << " ";
    // The file name is padded to 40 characters and the line number right-aligned in 5.
    os << std::left << std::setw(40) << (file ? file : "") << ":" << std::right << std::setw(5) << line
       << "> " << message << "\n";
    os.flush();
}
