/*
 * Tests the debug helpers and the memory probes. Dbg numbers threads on their first call and
 * writes fixed-width log lines stamped with elapsed seconds. TimerStatistics keeps a min, max,
 * sum, running average and count per name. The memory functions read physical memory,
 * control-group limits and process soft limits. For the control-group tests, write_tree builds a
 * fake /proc and /sys tree in a temporary directory and its path is passed as the root, so each
 * row states exactly which files exist. The thread-number tests depend on running first, because
 * numbers are handed out once per process.
 */
#include "common/painter/base/dbg.h"
#include "common/painter/base/diagnostics.h"
#include "common/painter/base/scoped_guard.h"
#include "common/painter/base/timer_statistics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <future>
#include <limits>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <thread>

namespace
{

// A scoped enum and a plain enum nested in a struct, both with the value 3, for the toString test.
enum class SampleIds
{
    A = 3
};
struct LayerIds
{
    enum Enum
    {
        OPACITY = 3
    };
};

constexpr quint64 kMiB = 1024 * 1024;
// Means no limit: the control-group rows expect it when no limit applies or nothing usable can be
// read.
constexpr quint64 kNone = std::numeric_limits<quint64>::max();

// Writes the files of a made-up system under root: "path=text" each.
void write_tree(QString const& root, QStringList const& files)
{
    // Each entry is split at its first '=': the part before is a path appended to root, and
    // everything after becomes the file's content; missing directories are made first.
    for (QString const& entry : files) {
        QString const path = root + entry.section('=', 0, 0);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(entry.section('=', 1).toUtf8());
    }
}

// The current soft limit of a resource, put back when the guard goes.
struct SoftLimit
{
    int resource;
    rlimit before{};
    // Changes only the soft limit and keeps the hard one; the destructor restores the values read
    // first, so a test cannot leave its limit behind.
    SoftLimit(int r, rlim_t value)
        : resource(r)
    {
        getrlimit(resource, &before);
        rlimit changed = before;
        changed.rlim_cur = value;
        setrlimit(resource, &changed);
    }
    ~SoftLimit() { setrlimit(resource, &before); }
};

// Finds the line of the form key: N kB in /proc/self/status and returns N times 1024; returns 0
// when the key is missing.
quint64 status_bytes(QByteArray const& key)
{
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (QByteArray const& line : status.readAll().split('\n'))
        if (line.startsWith(key + ":"))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toULongLong() * 1024;
    return 0;
}
} // namespace

class TestDiagnostics : public QObject
{
    Q_OBJECT
private slots:
    // Runs first: thread numbers are handed out once per process in order of first use.
    void threadsAreNumberedInOrderOfFirstCall()
    {
        // The main thread asks first and so gets 0; it keeps that number for the rest of the run.
        QCOMPARE(Dbg::Instance().GetThreadIndex(), 0);

        // Both helper threads stay alive until the end, so their native ids cannot be reused.
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::promise<int> first;
        std::promise<int> second;
        // Each helper waits on released after reporting, so it is still alive when the next one
        // starts.
        std::thread a([&] {
            first.set_value(Dbg::Instance().GetThreadIndex());
            released.wait();
        });
        // Waiting for a's number before starting b fixes the order of first calls: a gets 1, b
        // gets 2.
        QCOMPARE(first.get_future().get(), 1);
        std::thread b([&] {
            second.set_value(Dbg::Instance().GetThreadIndex());
            released.wait();
        });
        QCOMPARE(second.get_future().get(), 2);
        // Asking again returns the number already given, not a new one.
        QCOMPARE(Dbg::Instance().GetThreadIndex(), 0);
        release.set_value();
        a.join();
        b.join();
    }

    void threadsStartingTogetherGetDistinctNumbers()
    {
        int const count = 8;
        std::vector<int> got(count, -1);
        std::promise<void> go;
        std::shared_future<void> started = go.get_future().share();
        std::atomic<int> done{0};
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::vector<std::thread> threads;
        // All threads wait on started, so their first calls race as closely as possible.
        for (int i = 0; i < count; ++i)
            threads.emplace_back([&, i] {
                started.wait();
                got[i] = Dbg::Instance().GetThreadIndex();
                ++done;
                released.wait();
            });
        go.set_value();
        // Waits until every thread has its number before releasing any, so all eight are alive
        // while numbers are handed out.
        while (done.load() < count)
            std::this_thread::yield();
        release.set_value();
        for (auto& t : threads)
            t.join();
        // Eight distinct values mean no two racing first calls got the same number.
        std::set<int> distinct(got.begin(), got.end());
        QCOMPARE(int(distinct.size()), count);
        // A finished thread's native id may come back for a new thread and keep its number, but
        // the number of the still running main thread is never handed out again.
        QVERIFY(*distinct.begin() >= 1);
    }

    void timerStatisticsAdd()
    {
        TimerStatistics stats;
        QVERIFY(stats.GetEntry("t") == nullptr);
        stats.Add("t", 0.5f);
        // The pointer is kept across later Adds, so the test relies on the entry being updated in
        // place.
        auto const* e = stats.GetEntry("t");
        QVERIFY(e);
        QCOMPARE(e->min, 0.5f);
        QCOMPARE(e->max, 0.5f);
        QCOMPARE(e->sum, 0.5f);
        QCOMPARE(e->average, 0.5f);
        QCOMPARE(e->count, 1u);
        stats.Add("t", 1.5f);
        QCOMPARE(e->min, 0.5f);
        QCOMPARE(e->max, 1.5f);
        QCOMPARE(e->sum, 2.0f);
        // The average is sum over count: 2.0 / 2 = 1.0.
        QCOMPARE(e->average, 1.0f);
        QCOMPARE(e->count, 2u);
        stats.Add("t", -1.0f); // a smaller value replaces min, the mean keeps running
        QCOMPARE(e->min, -1.0f);
        // Running mean: (old average 1.0 * 2 + new value -1.0) / 3 = 1/3.
        QCOMPARE(e->average, (-1.0f + 2.0f * 1.0f) / 3.0f);
        QCOMPARE(stats.GetEntries().size(), size_t(1));
    }

    void timerStatisticsMerge()
    {
        TimerStatistics a;
        a.Add("t", 1.0f);
        a.Add("t", 3.0f); // min 1, max 3, sum 4, average 2, count 2
        a.Add("c", 1.0f);

        // Merging into an empty table copies every entry of a unchanged, including c.
        TimerStatistics empty;
        empty.Merge(a);
        for (char const* name : {"t", "c"}) {
            auto const* src = a.GetEntry(name);
            auto const* dst = empty.GetEntry(name);
            QVERIFY(dst);
            QCOMPARE(dst->min, src->min);
            QCOMPARE(dst->max, src->max);
            QCOMPARE(dst->sum, src->sum);
            QCOMPARE(dst->average, src->average);
            QCOMPARE(dst->count, src->count);
        }

        TimerStatistics b;
        b.Add("t", 0.5f);
        b.Add("t", 6.0f);
        b.Add("t", 7.0f); // min 0.5, max 7, sum 13.5, count 3
        float const bAverage = b.GetEntry("t")->average;
        // Same names combine: min 0.5 and max 7 come from b, sum 13.5 + 4 = 17.5, count 3 + 2 = 5,
        // and the average is weighted by count, (3 * 4.5 + 2 * 2) / 5 = 3.5; c exists only in a
        // and is added.
        b.Merge(a);
        auto const* e = b.GetEntry("t");
        QCOMPARE(e->min, 0.5f);
        QCOMPARE(e->max, 7.0f);
        QCOMPARE(e->sum, 17.5f);
        QCOMPARE(e->count, 5u);
        QCOMPARE(e->average, (3.0f * bAverage + 2.0f * 2.0f) / 5.0f);
        QVERIFY(b.GetEntry("c"));
        QCOMPARE(b.GetEntry("c")->count, 1u);
    }

    void processWideTableCollectsFromThreads()
    {
        std::vector<std::thread> threads;
        // Four threads add 1000 samples each to the shared table; the copy must show all 4000, so
        // no update was lost.
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([] {
                for (int k = 0; k < 1000; ++k)
                    TimerStatistics::AddGlobal("count_main_loop_locked", 1.0f);
            });
        for (auto& t : threads)
            t.join();
        TimerStatistics copy = TimerStatistics::GetGlobalCopy();
        QVERIFY(copy.GetEntry("count_main_loop_locked"));
        QCOMPARE(copy.GetEntry("count_main_loop_locked")->count, 4000u);
        QCOMPARE(copy.GetEntry("count_main_loop_locked")->sum, 4000.0f);
    }

    void elapsedStringFormat_data()
    {
        QTest::addColumn<float>("seconds");
        QTest::addColumn<QString>("text");
        // At least three digits before the point, zero-filled, and two after it, rounded; a wider
        // value such as 12345.50 is not cut.
        QTest::newRow("1.5") << 1.5f << "001.50";
        QTest::newRow("2.5") << 2.5f << "002.50";
        QTest::newRow("0") << 0.0f << "000.00";
        QTest::newRow("rounds") << 12.345678f << "012.35";
        QTest::newRow("wide") << 12345.5f << "12345.50";
    }

    void elapsedStringFormat()
    {
        QFETCH(float, seconds);
        QFETCH(QString, text);
        QCOMPARE(Dbg::FormatElapsedSeconds(seconds), text);
    }

    void elapsedTimeRuns()
    {
        Dbg& dbg = Dbg::Instance();
        float const before = dbg.GetElapsedSeconds();
        QVERIFY(before >= 0.0f);
        // The elapsed time follows the steady clock, so a wait measured on it shows in full.
        auto const start = std::chrono::steady_clock::now();
        // sleep_until on the same clock cannot wake before start + 30 ms.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(30));
        float const after = dbg.GetElapsedSeconds();
        QVERIFY(after - before >= 0.0299f); // less only by the rounding of the two floats
        // The elapsed string has the same form as FormatElapsedSeconds: three or more digits, a
        // point and two digits.
        QVERIFY(QRegularExpression("^\\d{3,}\\.\\d\\d$").match(dbg.GetElapsedString()).hasMatch());
    }

    void logLineFormat_data()
    {
        QTest::addColumn<float>("seconds");
        QTest::addColumn<int>("thread");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("expected");
        // Layout traced from this row: seconds right-aligned in eight columns with two decimals
        // (3.14159 becomes 3.14), thr# and the thread number when it is 0 or more, the file
        // left-aligned in 40 columns (34 characters plus 6 blanks), a colon, the line in five
        // columns, then '> ', the message and a newline.
        QTest::newRow("viewport")
            << 3.14159f << 2 << "../src/common/painter/viewport.cpp" << 277
            << "[    3.14] thr#2 ../src/common/painter/viewport.cpp      :  277> ====\n";
        // A thread of -1 drops the thr# part entirely.
        QTest::newRow("no thread") << 0.0f << -1 << "a.cpp" << 5
                                   << "[    0.00] a.cpp                                   :    5> ====\n";
        // Values wider than their columns are written in full: 45 characters of file, nine of
        // seconds and six of line.
        QTest::newRow("long") << 123456.789f << 0 << QString(45, 'p') << 123456
                              << "[123456.79] thr#0 " + QString(45, 'p') + ":123456> ====\n";
    }

    void logLineFormat()
    {
        QFETCH(float, seconds);
        QFETCH(int, thread);
        QFETCH(QString, file);
        QFETCH(int, line);
        QFETCH(QString, expected);
        std::ostringstream os;
        // A precision set by the caller must survive the call, as the last check shows.
        os.precision(9);
        std::string const path = file.toStdString();
        Dbg::WriteLogLine(os, seconds, thread, path.c_str(), line, "====");
        QCOMPARE(QString::fromStdString(os.str()), expected);
        QCOMPARE(os.precision(), std::streamsize(9));
    }

    void logLineOfTheCallingThread()
    {
        Dbg& dbg = Dbg::Instance();
        std::ostringstream os;
        // This overload supplies the elapsed time and the number of the calling thread itself;
        // here that is the main thread's 0.
        Dbg::WriteLogLine(os, "x.cpp", 12, "hello");
        Dbg::WriteLogLine(os, "x.cpp", 13, "again"); // the alignment of one line must not leak into the next
        QRegularExpression const withThread("^\\[ *\\d+\\.\\d\\d\\] thr#0 x\\.cpp {35}:   12> hello\n\\[ "
                                            "*\\d+\\.\\d\\d\\] thr#0 x\\.cpp {35}:   13> again\n$");
        QVERIFY2(withThread.match(QString::fromStdString(os.str())).hasMatch(), os.str().c_str());

        // Turned back on right after the write, before any check can fail, so later tests keep
        // thread numbers.
        dbg.SetThreadNumbersOn(false);
        std::ostringstream plain;
        Dbg::WriteLogLine(plain, "x.cpp", 12, "hello");
        dbg.SetThreadNumbersOn(true);
        QVERIFY2(QRegularExpression("^\\[ *\\d+\\.\\d\\d\\] x\\.cpp {35}:   12> hello\n$")
                     .match(QString::fromStdString(plain.str()))
                     .hasMatch(),
                 plain.str().c_str());
        QVERIFY(dbg.IsDebugEnabled());
        QVERIFY(!Dbg::IsDestroyed());
    }

    void logMacroFollowsTheDebugSwitch()
    {
        Dbg& dbg = Dbg::Instance();
        std::ostringstream captured;
        // Log output is captured by swapping cerr's buffer; the guard restores it and turns debug
        // on again however the test exits.
        std::streambuf* const previous = std::cerr.rdbuf(captured.rdbuf());
        ScopedGuard restore([&] {
            std::cerr.rdbuf(previous);
            dbg.SetDebugEnabled(true);
        });
        int built = 0;
        auto message = [&built] {
            ++built;
            return std::string("switched");
        };

        dbg.SetDebugEnabled(false);
        // With debug off the message expression is not evaluated at all.
        DBG_LOG(message());
        QCOMPARE(captured.str(), std::string());
        QCOMPARE(built, 0); // not even the message is made

        dbg.SetDebugEnabled(true);
        DBG_LOG(message());
        QCOMPARE(built, 1);
        QVERIFY2(QString::fromStdString(captured.str()).endsWith("> switched\n"), captured.str().c_str());
    }

    void toStringWritesTheNumber()
    {
        QCOMPARE(toString<LayerIds::Enum>(LayerIds::OPACITY), std::string("3"));
        QCOMPARE(toString<SampleIds>(SampleIds::A), std::string("3"));
        QCOMPARE(toString<int>(-7), std::string("-7"));
        QCOMPARE(toString<int>(1234567), std::string("1234567")); // no grouping, no fill
        QCOMPARE(LayerIds::OPACITY, LayerIds::Enum(3));           // QTest's own toString still serves enums
    }

    void memoryFiguresArePlausible()
    {
        uint64_t const total = get_total_physical_memory();
        uint64_t const available = get_available_physical_memory();
        // A lower bound of 64 MiB only rejects values that cannot be a real machine's memory.
        QVERIFY(total > uint64_t(64) * 1024 * 1024);
        QVERIFY(available > 0);
        QVERIFY(available <= total);
    }

    // A container's or a service's memory limit is that of its control group and of the groups
    // above it; what the group uses counts against it, the page cache it may drop does not.
    void controlGroupLimits_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<quint64>("room");
        QString const v2mount = "/proc/self/mountinfo=30 1 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";
        QString const v1mount = "/proc/self/mountinfo=22 1 0:20 / /sys/fs/cgroup rw - tmpfs tmpfs rw\n"
                                "35 22 0:32 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
                                "36 22 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n";
        QString const v2 = "/sys/fs/cgroup/app.slice/painter";
        QString const v1 = "/sys/fs/cgroup/memory/app/painter";
        // Room is the limit less the usage, with the inactive file cache counted as free: 512 MiB
        // - 300 MiB + 100 MiB = 312 MiB; active_file is not counted as free.
        QTest::newRow("v2 limit, cache counted free")
            << QStringList{v2mount, "/proc/self/cgroup=0::/app.slice/painter\n", v2 + "/memory.max=536870912\n",
                           v2 + "/memory.current=314572800\n",
                           v2 + "/memory.stat=anon 200000000\ninactive_file 104857600\nactive_file 5\n"}
            << quint64(312 * kMiB);
        // memory.max of max and no limit file in any group above give kNone.
        QTest::newRow("v2 without a limit")
            << QStringList{v2mount, "/proc/self/cgroup=0::/app.slice/painter\n", v2 + "/memory.max=max\n",
                           v2 + "/memory.current=314572800\n"}
            << kNone;
        // The parent's limit applies when it is tighter: 256 MiB - 200 MiB used by app.slice = 56
        // MiB, although the child itself uses only 100 MiB.
        QTest::newRow("v2 limit of the group above")
            << QStringList{v2mount, "/proc/self/cgroup=0::/app.slice/painter\n", v2 + "/memory.max=max\n",
                           v2 + "/memory.current=104857600\n", "/sys/fs/cgroup/app.slice/memory.max=268435456\n",
                           "/sys/fs/cgroup/app.slice/memory.current=209715200\n"}
            << quint64(56 * kMiB);
        // Usage above the limit gives 0 room, not a wrapped-around value.
        QTest::newRow("v2 limit passed")
            << QStringList{v2mount, "/proc/self/cgroup=0::/app.slice/painter\n", v2 + "/memory.max=104857600\n",
                           v2 + "/memory.current=209715200\n"}
            << quint64(0);
        // The mount's root path is itself the group, so the cgroup path / maps to the mount point:
        // a 1 GiB limit and nothing used give 1024 MiB.
        QTest::newRow("v2 in a container: the mount's top is the group")
            << QStringList{"/proc/self/mountinfo=30 1 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
                           "/proc/self/cgroup=0::/\n", "/sys/fs/cgroup/memory.max=1073741824\n",
                           "/sys/fs/cgroup/memory.current=0\n"}
            << quint64(1024 * kMiB);
        // Version 1 uses the memory controller's own mount and the cgroup line that names memory:
        // 1024 MiB - 650 MiB + 50 MiB of total_inactive_file = 424 MiB; cache is not counted as
        // free.
        QTest::newRow("v1 memory controller")
            << QStringList{v1mount, "/proc/self/cgroup=4:memory:/app/painter\n3:cpu:/\n0::/\n",
                           v1 + "/memory.limit_in_bytes=1073741824\n", v1 + "/memory.usage_in_bytes=681574400\n",
                           v1 + "/memory.stat=cache 100\ntotal_inactive_file 52428800\n"}
            << quint64(424 * kMiB);
        // The test expects this limit value to count as no limit.
        QTest::newRow("v1 without a limit")
            << QStringList{v1mount, "/proc/self/cgroup=4:memory:/app/painter\n",
                           v1 + "/memory.limit_in_bytes=9223372036854771712\n",
                           v1 + "/memory.usage_in_bytes=681574400\n"}
            << kNone;
        // As in version 2, the parent app's limit applies: 2048 MiB - 1024 MiB = 1024 MiB.
        QTest::newRow("v1 limit of the group above")
            << QStringList{v1mount, "/proc/self/cgroup=4:memory:/app/painter\n",
                           v1 + "/memory.limit_in_bytes=9223372036854771712\n",
                           "/sys/fs/cgroup/memory/app/memory.limit_in_bytes=2147483648\n",
                           "/sys/fs/cgroup/memory/app/memory.usage_in_bytes=1073741824\n"}
            << quint64(1024 * kMiB);
        // mountinfo writes a blank in a path as \040; the row expects it turned back into a blank,
        // so the files live under /sys/fs/c g.
        QTest::newRow("mount point with a blank")
            << QStringList{"/proc/self/mountinfo=30 1 0:26 / /sys/fs/c\\040g rw - cgroup2 cgroup2 rw\n",
                           "/proc/self/cgroup=0::/p\n", "/sys/fs/c g/p/memory.max=1048576\n"}
            << quint64(1 * kMiB);
        // A backslash not followed by an octal number is kept as it is, and the path is used
        // literally.
        QTest::newRow("escape that is no number")
            << QStringList{"/proc/self/mountinfo=30 1 0:26 / /sys/fs/c\\9g rw - cgroup2 cgroup2 rw\n",
                           "/proc/self/cgroup=0::/\n", "/sys/fs/c\\9g/memory.max=1048576\n"}
            << quint64(1 * kMiB);
        QTest::newRow("no control groups") << QStringList{} << kNone;
        // mountinfo and cgroup lines with missing fields give kNone rather than a number.
        QTest::newRow("damaged files")
            << QStringList{"/proc/self/mountinfo=30 1 - cgroup2\n\n- - - -\n", "/proc/self/cgroup=0:\n::\n"}
            << kNone;
    }
    void controlGroupLimits()
    {
        QFETCH(QStringList, files);
        QFETCH(quint64, room);
        QTemporaryDir root;
        write_tree(root.path(), files);
        // The root is put in front of the /proc and /sys paths the probe reads, so the rows' files
        // are what it sees.
        QCOMPARE(quint64(get_cgroup_memory_room(root.path().toStdString())), room);
    }

    // The soft limits of this process: the room is the limit less what the process holds.
    void processLimits_data()
    {
        QTest::addColumn<int>("resource");
        QTest::addColumn<QByteArray>("held");
        // VmSize is measured against the address-space limit, and VmData against the data-segment
        // limit.
        QTest::newRow("address space") << int(RLIMIT_AS) << QByteArray("VmSize");
        QTest::newRow("data segment") << int(RLIMIT_DATA) << QByteArray("VmData");
    }
    void processLimits()
    {
        QFETCH(int, resource);
        QFETCH(QByteArray, held);
        quint64 const headroom = 256 * kMiB;
        quint64 room = 0;
        {
            // The soft limit is set to what the process holds now plus 256 MiB, so the expected
            // room is just under 256 MiB.
            SoftLimit limit(resource, rlim_t(status_bytes(held) + headroom));
            room = get_process_memory_room();
        }
        // What this thread allocated meanwhile comes off the room.
        QVERIFY2(room <= headroom && room > headroom - 16 * kMiB, qPrintable(QString::number(room)));
    }
};

// No application object is made; these tests need no Qt event loop.
QTEST_APPLESS_MAIN(TestDiagnostics)
#include "test_diagnostics.moc"
