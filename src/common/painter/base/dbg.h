#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <atomic>
#include <cstdint>
#include <iostream>
#include <string>

// The process-wide diagnostics object: when the process started, and a small number for each
// thread that asks, so log lines from different threads can be told apart.
class Dbg
{
public:
    static Dbg& Instance();
    // True once the object has been destroyed at exit; log lines then go without it.
    static bool IsDestroyed();

    int GetThreadIndex();
    float GetElapsedSeconds() const;
    QString GetElapsedString() const;
    static QString FormatElapsedSeconds(float seconds);

    // The program's debug switch: start-up and "-disable-debug" clear it. The statistics and other
    // log lines do not follow it; the debugging lines (DBG_DEBUG) do.
    bool IsEnabled() const { return mEnabled.load(); }
    void SetEnabled(bool on) { mEnabled.store(on); }
    // Whether DBG_DEBUG writes: the debug switch is on and the log writes; never once the object
    // is gone at exit.
    static bool IsDebugLineEnabled();
    bool IsDebugEnabled() const { return mDebugEnabled.load(); }
    // Whether DBG_LOG writes: the debug switch, or, once the object is gone at exit, the switch
    // as it was then.
    static bool IsLogEnabled();
    void SetDebugEnabled(bool on) { mDebugEnabled.store(on); }
    bool IsThreadNumbersOn() const { return mThreadNumbers.load(); }
    void SetThreadNumbersOn(bool on) { mThreadNumbers.store(on); }

    // One debug log line for the calling thread, with the time since start.
    static void WriteLogLine(std::ostream& os, char const* file, int line, std::string const& message);
    // The same line from given parts; a negative thread index leaves the thread number out.
    static void WriteLogLine(std::ostream& os, float seconds, int threadIndex, char const* file, int line,
                             std::string const& message);

    Dbg(Dbg const&) = delete;
    Dbg& operator=(Dbg const&) = delete;

private:
    Dbg();
    ~Dbg();

    std::atomic<bool> mEnabled{true};
    std::atomic<bool> mDebugEnabled{true};
    std::atomic<bool> mThreadNumbers{true};
    int64_t mStartNs = 0; // steady clock, so the elapsed time never jumps with the wall clock
    QHash<Qt::HANDLE, int> mThreadNumbersMap;
    QMutex mLock{QMutex::Recursive};
};

// Writes a debug log line with the current source position to the standard error stream while
// debugging is enabled. The message is not even evaluated otherwise.
#define DBG_LOG(message)                                                                                     \
    do {                                                                                                     \
        if (Dbg::IsLogEnabled())                                                                             \
            Dbg::WriteLogLine(std::cerr, __FILE__, __LINE__, (message));                                     \
    } while (false)

// A debugging line, written as DBG_LOG writes its lines but only while the program's debug switch
// is on: normal use, which starts with the switch off, writes none.
#define DBG_DEBUG(message)                                                                                   \
    do {                                                                                                     \
        if (Dbg::IsDebugLineEnabled())                                                                       \
            Dbg::WriteLogLine(std::cerr, __FILE__, __LINE__, (message));                                     \
    } while (false)
