/*
 * Tests for Gradient, a nine-stop colour ramp with a flag per stop, a timing flag and value, and
 * listener lists for colour and flag changes. The tests cover how Gradient builds its default
 * stops from a base colour, rotates and flips them, and writes and reads its '|'-separated text
 * form, including which inputs that reader accepts or rejects. They also cover how it stores the
 * text in a PNG comment and which changes it reports to listeners. GradientCalls records the
 * reports so each test can count them and check their order, and Edited and kBuiltInText give two
 * known states to move between.
 */
#include "common/painter/files/metadata_handler.h"
#include "common/painter/image/gradient.h"
#include "support/file_bytes.h"
#include "support/named_pipe.h"
#include "support/recorder.h"
#include "support/watchdog.h"
#include "support/worker_thread.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace
{

// The built-in gradient's text. Split on '|' it gives 43 fields: 0 to 2 the head, 3 the timing
// flag, 4 the time value, 5 to 13 the stop flags, stop k's red, green and blue at 14 + 3k, 41 a
// closing flag, and an empty field after the trailing separator.
const char* const kBuiltInText =
    "V|150|G|1|3|T|F|T|F|T|F|T|F|T|45|28|51|108|10|50|166|18|47|210|40|50|230|62|65|"
    "255|158|73|255|185|93|250|255|146|255|252|190|T|";

Gradient BuiltIn()
{
    // A fully transparent black base gives the built-in ramp, which builtInRampAndItsTextForm pins
    // to kBuiltInText.
    return Gradient(QColor(0, 0, 0, 0));
}

// Everything a listener heard from both lists of a gradient, in order.
struct GradientCalls
{
    // Each entry is a stop index and the colour reported for it.
    Recorder<std::pair<int, QColor>> colors;
    // Each entry is a stop index and the flag reported for it.
    Recorder<std::pair<int, bool>> flags;

    // The final false asks for no report of the current stops when the listener is added (true
    // replays all nine, as listenersRunInTheirThread shows), so the recorders start empty.
    void Listen(Gradient& g)
    {
        g.AddColorCallback(QThread::currentThread(), colors.Listener<int, QColor>(), false);
        g.AddColorActiveCallback(QThread::currentThread(), flags.Listener<int, bool>(), false);
    }
    int Count() const { return colors.Count() + flags.Count(); }
};

// A gradient that differs from the built-in one in every field the text form carries.
Gradient Edited()
{
    // Each stored colour differs from the built-in one, and every third stop is on (stops 0, 3 and
    // 6). For example stop 2 becomes (40, 215, 14, 255).
    Gradient g = BuiltIn();
    g.mUseTiming = false;
    g.mTimeValue = 17.0f;
    for (int i = 0; i < Gradient::kStops; ++i) {
        g.mColors[i] = QColor(i * 20, 255 - i * 20, 7 * i, 255);
        g.mActive[i] = i % 3 == 0;
    }
    return g;
}

// Returns an empty string when the save fails, so callers check isEmpty before using the path.
QString WritePng(QTemporaryDir const& dir, QString const& name)
{
    QString const path = dir.filePath(name);
    QImage image(16, 4, QImage::Format_ARGB32);
    image.fill(QColor(10, 20, 30));
    if (!image.save(path, "PNG"))
        return QString();
    return path;
}

// Reads the PNG comment through MetadataHandler, giving an empty string if the file won't open or
// no comment is read.
QString CommentOf(QString const& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // fdopen takes over the descriptor it is given, so it gets a dup. fclose then closes only the
    // copy, and QFile still closes its own handle.
    FILE* stream = fdopen(dup(f.handle()), "rb");
    MetadataHandler handler;
    bool const ok = handler.ReadComment(stream);
    fclose(stream);
    return ok ? QString::fromLatin1(handler.mpComment) : QString();
}

} // namespace

class TestGradient : public QObject
{
    Q_OBJECT
private slots:
    void builtInRampAndItsTextForm()
    {
        Gradient g = BuiltIn();
        QCOMPARE(g.ToString(), QString(kBuiltInText));
        // 43 fields, laid out as described for kBuiltInText; a change to the text layout changes
        // this count.
        QCOMPARE(g.ToString().split('|').size(), 43);

        std::ostringstream print;
        print << g;
        std::string const line = print.str();
        // The printed form is one line with one "index:ON/OFF:(r, g, b, a)" group per stop, so it
        // holds nine ')'.
        QVERIFY(line.rfind("0:ON:(45, 28, 51, 255) 1:OFF:(108, 10, 50, 255) ", 0) == 0);
        QVERIFY(line.find('\n') == std::string::npos);
        QCOMPARE(int(std::count(line.begin(), line.end(), ')')), 9);
    }

    void defaultRampFromBaseColour_data()
    {
        QTest::addColumn<QColor>("base");
        QTest::newRow("red, half transparent") << QColor(200, 30, 30, 128);
        QTest::newRow("grey") << QColor(128, 128, 128);
        QTest::newRow("white") << QColor(255, 255, 255);
        QTest::newRow("blue") << QColor(20, 90, 230);
    }
    void defaultRampFromBaseColour()
    {
        QFETCH(QColor, base);
        Gradient g(base);
        // Lightness steps from 0.1 by 0.1125 per stop. Stop 4 gets 0.1 + 4 × 0.1125 = 0.55, and
        // stop 8 reaches 1.0.
        const float lightness[9] = {0.1f, 0.2125f, 0.325f, 0.4375f, 0.55f, 0.6625f, 0.775f, 0.8875f, 1.0f};
        for (int i = 0; i < 9; ++i) {
            // Held in HSL: the white last stop keeps the base's hue and saturation too.
            // QColor compares models first: equal to its HSL form only when held as HSL.
            QVERIFY(g.mColors[i] == g.mColors[i].toHsl());
            QCOMPARE(g.mColors[i].alpha(), 255);
            QCOMPARE(g.mColors[i].hslHue(), base.hslHue());
            QCOMPARE(g.mColors[i].hslSaturation(), base.hslSaturation());
            QVERIFY(qAbs(g.mColors[i].lightnessF() - lightness[i]) < 1e-4);
            // Only stops 0, 4 and 8 are on in a default ramp.
            QCOMPARE(bool(g.mActive[i]), i == 0 || i == 4 || i == 8);
        }
        QCOMPARE(g.mUseTiming, true);
        QCOMPARE(g.mTimeValue, 3.0f);
        QCOMPARE(g.mApplyTiming, true);
        QCOMPARE(g.mTargetColor, 0);
    }

    void rotationsAndFlipsGiveTheGradientBack_data()
    {
        QTest::addColumn<QColor>("base");
        QTest::newRow("built-in ramp") << QColor(0, 0, 0, 0);
        QTest::newRow("ramp of a hue") << QColor(40, 90, 200);
    }
    void rotationsAndFlipsGiveTheGradientBack()
    {
        QFETCH(QColor, base);
        Gradient g(base);
        Gradient const start(base);

        // Rotate moves every stop, colour and flag together, up by one, and the last stop wraps to
        // 0. Stop 4 lands at 5 and stop 8 at 0, so nine rotations give the start back.
        g.Rotate();
        QCOMPARE(g.mColors[0], start.mColors[8]);
        QCOMPARE(g.mColors[5], start.mColors[4]);
        QCOMPARE(bool(g.mActive[1]), bool(start.mActive[0]));
        QVERIFY(g != start);
        for (int n = 1; n < 9; ++n)
            g.Rotate();
        QVERIFY(g == start);

        // Flip reverses the stops: 0 and 8 swap, 2 and 6 swap, and the middle stop 4 stays.
        g.Flip();
        QCOMPARE(g.mColors[0], start.mColors[8]);
        QCOMPARE(g.mColors[2], start.mColors[6]);
        QCOMPARE(g.mColors[4], start.mColors[4]);
        g.Flip();
        QVERIFY(g == start);
    }

    // With every flag on, rotating moves no flag value, so no flag is reported. Stop 8 receives
    // stop 7's colour, which equals its own, so it is skipped. The other eight colour reports
    // arrive from stop 7 down to stop 0.
    void rotateReportsOnlyChanges()
    {
        Gradient g = BuiltIn();
        for (int i = 0; i < 9; ++i)
            g.mActive[i] = true;
        g.mColors[7] = g.mColors[8]; // stop 8 takes the same colour again
        GradientCalls r;
        r.Listen(g);
        g.Rotate();
        QCOMPARE(r.flags.Count(), 0);
        QCOMPARE(r.colors.Count(), 8);
        QCOMPARE(r.colors[0].first, 7);
        QCOMPARE(r.colors.Values().back().first, 0);
    }

    void setColorIgnoresAlphaOnlyChanges()
    {
        Gradient g = BuiltIn();
        GradientCalls r;
        r.Listen(g);
        // Stop 3 already holds (210, 40, 50), so only alpha differs. The stop keeps alpha 255 and
        // nothing is reported, just as setting stop 0's flag to the value it already has reports
        // nothing.
        g.SetColor(3, QColor(210, 40, 50, 10));
        QCOMPARE(g.mColors[3].alpha(), 255);
        g.SetColorActive(0, true);
        QCOMPARE(r.Count(), 0);
        g.SetColor(3, QColor(1, 2, 3));
        g.SetColorActive(0, false);
        QCOMPARE(r.Count(), 2);
        QCOMPARE(r.colors[0].second, QColor(1, 2, 3));
    }

    // A stop keeps the colour it is given, in the model it is given in, so a black, white or grey
    // stop keeps its hue and saturation. A colour that leaves the stop as it is, in the stop's
    // model or, across models, in 8-bit RGB, is neither stored nor reported.
    void setColorKeepsTheGivenColour_data()
    {
        QTest::addColumn<QColor>("stop");
        QTest::addColumn<QColor>("given");
        QTest::addColumn<bool>("stored");
        QColor const blue = QColor::fromHsl(200, 255, 98);
        QColor const blueRgb(blue.red(), blue.green(), blue.blue());
        QTest::newRow("black keeps its hue") << blue << QColor::fromHsl(200, 255, 0) << true;
        QTest::newRow("white keeps its hue") << blue << QColor::fromHsl(200, 255, 255) << true;
        QTest::newRow("grey keeps its hue") << blue << QColor::fromHsl(200, 0, 98) << true;
        QTest::newRow("a new hue for a black stop")
            << QColor::fromHsl(200, 255, 0) << QColor::fromHsl(210, 255, 0) << true;
        QTest::newRow("a new saturation for a white stop")
            << QColor::fromHsl(200, 255, 255) << QColor::fromHsl(200, 90, 255) << true;
        QTest::newRow("RGB over HSL") << blue << QColor(1, 2, 3) << true;
        QTest::newRow("the same 8-bit RGB over HSL") << blue << blueRgb << false;
        QTest::newRow("the same HSL over RGB") << blueRgb << blue << false;
        QTest::newRow("the same HSL") << blue << QColor::fromHsl(200, 255, 98, 7) << false;
    }
    void setColorKeepsTheGivenColour()
    {
        QFETCH(QColor, stop);
        QFETCH(QColor, given);
        QFETCH(bool, stored);
        Gradient g = BuiltIn();
        g.mColors[4] = stop;
        GradientCalls r;
        r.Listen(g);
        g.SetColor(4, given);
        // QColor equality also compares the colour model, so this checks that the stop keeps the
        // model of whichever colour won.
        QCOMPARE(g.mColors[4], stored ? given : stop); // model and components
        QCOMPARE(r.colors.Count(), stored ? 1 : 0);
        if (stored)
            QCOMPARE(r.colors[0].second, given);
    }

    void setReportsEveryStopAndRespectsApplyTiming()
    {
        Gradient g = BuiltIn();
        GradientCalls r;
        r.Listen(g);
        // Set reports all nine colours and all nine flags even when nothing changes, as here where
        // the gradient is set from itself.
        g.Set(g);
        QCOMPARE(r.colors.Count(), 9);
        QCOMPARE(r.flags.Count(), 9);
        QCOMPARE(r.colors[8].first, 8);

        Gradient read = BuiltIn();
        QVERIFY(read.FromString(Edited().ToString()));
        // Reading the edited text leaves mApplyTiming false, which is what makes the Set below
        // keep the target's timing.
        QCOMPARE(read.mApplyTiming, false);
        g.Set(read);
        QCOMPARE(g.mUseTiming, true); // kept: the other does not apply its timing
        QCOMPARE(g.mTimeValue, 3.0f);
        QCOMPARE(g.mApplyTiming, false);
        QVERIFY(g.IsEqualIgnoringName(read));
    }

    // The time value counts in == only while mApplyTiming is set on both sides. The name always
    // counts, except in IsEqualIgnoringName.
    void comparisonUsesTimingOnlyWhenApplied()
    {
        Gradient a = BuiltIn();
        Gradient b = BuiltIn();
        b.mTimeValue = 9.0f;
        QVERIFY(a != b);
        a.mApplyTiming = b.mApplyTiming = false;
        QVERIFY(a == b);
        b.mName = "other";
        QVERIFY(a != b);
        QVERIFY(a.IsEqualIgnoringName(b));
    }

    void timeValueIsWrittenTruncated_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("field");
        QTest::newRow("3.9") << 3.9f << "3";
        QTest::newRow("-2.5") << -2.5f << "-2";
        QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << "0";
    }
    // Field 4 holds the time value truncated toward zero: 3.9 gives "3", -2.5 gives "-2", and NaN
    // gives "0".
    void timeValueIsWrittenTruncated()
    {
        QFETCH(float, value);
        QFETCH(QString, field);
        Gradient g = BuiltIn();
        g.mTimeValue = value;
        QCOMPARE(g.ToString().split('|').at(4), field);
    }

    void textRoundTrip()
    {
        Gradient const source = Edited();
        Gradient g = BuiltIn();
        QVERIFY(g.FromString(source.ToString()));
        QCOMPARE(g.ToString(), source.ToString());
        QCOMPARE(g.mUseTiming, false);
        QCOMPARE(g.mTimeValue, 17.0f);
        QCOMPARE(g.mApplyTiming, false);

        // Timing on survives the trip too.
        QVERIFY(g.FromString(BuiltIn().ToString()));
        QCOMPARE(g.mUseTiming, true);
    }

    void timingFlagReadsBothForms_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("on");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("T") << "T" << true;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("F") << "F" << false;
        QTest::newRow("other") << "x" << false;
    }
    // Field 3 reads "1" or "T" as on. Every other value, including an unknown one such as "x",
    // reads as off.
    void timingFlagReadsBothForms()
    {
        QFETCH(QString, field);
        QFETCH(bool, on);
        QStringList fields = QString(kBuiltInText).split('|');
        fields[3] = field;
        Gradient g = BuiltIn();
        g.mUseTiming = !on;
        QVERIFY(g.FromString(fields.join('|')));
        QCOMPARE(g.mUseTiming, on);
    }

    void versionRule_data()
    {
        QTest::addColumn<QString>("head");
        QTest::addColumn<bool>("accepted");
        // Only field 1 decides acceptance. 150 and 2000 or above pass, while 149, 151, 1999, a
        // non-number and an empty field fail. Fields 0 and 2 may hold anything.
        QTest::newRow("150") << "V|150|G" << true;
        QTest::newRow("2000") << "V|2000|G" << true;
        QTest::newRow("2001, other first and third fields") << "x|2001|y" << true;
        QTest::newRow("149") << "V|149|G" << false;
        QTest::newRow("151") << "V|151|G" << false;
        QTest::newRow("1999") << "V|1999|G" << false;
        QTest::newRow("not a number") << "V|abc|G" << false;
        QTest::newRow("empty") << "V||G" << false;
    }
    void versionRule()
    {
        QFETCH(QString, head);
        QFETCH(bool, accepted);
        QString const edited = Edited().ToString();
        QStringList const head3 = head.split('|');
        QStringList text = edited.split('|');
        for (int i = 0; i < 3; ++i)
            text[i] = head3[i];

        Gradient g = BuiltIn();
        GradientCalls r;
        r.Listen(g);
        // A rejected text leaves the gradient as the built-in one and reports nothing. An accepted
        // one yields the edited gradient exactly.
        QCOMPARE(g.FromString(text.join('|')), accepted);
        if (accepted) {
            QCOMPARE(g.ToString(), edited);
        } else {
            QCOMPARE(g.ToString(), QString(kBuiltInText));
            QCOMPARE(r.Count(), 0);
        }
    }

    void failedReadChangesNothing_data()
    {
        QTest::addColumn<int>("fieldCount");
        QTest::newRow("no separator") << 1;
        QTest::newRow("version only") << 2;
        QTest::newRow("cut after the time value") << 5;
        QTest::newRow("cut after field 9") << 10;
        QTest::newRow("cut inside the flags") << 13;
        QTest::newRow("cut inside the colours") << 20;
        QTest::newRow("last blue missing") << 40;
    }
    // Every cut before stop 8's blue (field 40) fails. The gradient stays equal to the built-in
    // one, reports nothing and keeps mApplyTiming true, whereas a successful read of the edited
    // text clears that flag.
    void failedReadChangesNothing()
    {
        QFETCH(int, fieldCount);
        QStringList const fields = Edited().ToString().split('|');
        QString const text = QStringList(fields.mid(0, fieldCount)).join('|');

        Gradient g = BuiltIn();
        Gradient const before = BuiltIn();
        GradientCalls r;
        r.Listen(g);
        QVERIFY(!g.FromString(text));
        QVERIFY(g == before);
        QCOMPARE(g.mApplyTiming, true);
        QCOMPARE(r.Count(), 0);
    }

    void shortestAcceptedTextAndColourFields()
    {
        QStringList fields = Edited().ToString().split('|');
        // Fields 14 to 16 are stop 0's red, green and blue. Each invalid value is read as 0, so
        // stop 0 becomes opaque black while the read still succeeds.
        fields = fields.mid(0, 41); // up to the last blue: the closing flag is not needed
        fields[14] = "red";         // not a number
        fields[15] = "300";         // beyond a byte
        fields[16] = "-4";          // not unsigned
        Gradient g = BuiltIn();
        QVERIFY(g.FromString(fields.join('|')));
        QCOMPARE(g.mColors[0], QColor(0, 0, 0, 255));
        QCOMPARE(g.mColors[1], Edited().mColors[1]);
        for (int i = 0; i < 9; ++i)
            QCOMPARE(g.mColors[i].alpha(), 255);
    }

    void readReportsOnlyChangedColours()
    {
        Gradient g = BuiltIn();
        GradientCalls r;
        r.Listen(g);
        QStringList fields = QString(kBuiltInText).split('|');
        // Field 5 is stop 0's flag and field 17 is stop 1's red (14 + 3 × 1). The flag change is
        // stored without a report, while the colour change is reported once, as (1, 10, 50).
        fields[5] = "F";  // a flag: stored without report
        fields[17] = "1"; // stop 1's red
        QVERIFY(g.FromString(fields.join('|')));
        QCOMPARE(bool(g.mActive[0]), false);
        QCOMPARE(r.flags.Count(), 0);
        QCOMPARE(r.colors.Count(), 1);
        QCOMPARE(r.colors[0].first, 1);
        QCOMPARE(r.colors[0].second, QColor(1, 10, 50));
    }

    // The stops read from a text are the text's colours whatever the gradient held before: colours
    // are compared as RGB, not in the model of the stop they replace. (25, 25, 255) is the blue
    // ramp's middle stop, equal to (24, 24, 255) in integer HSL.
    void readingIgnoresThePreviousColours_data()
    {
        QTest::addColumn<QColor>("base");
        QTest::newRow("built-in ramp") << QColor(0, 0, 0, 0);
        QTest::newRow("ramp of blue") << QColor(0, 0, 255);
        QTest::newRow("ramp of grey") << QColor(128, 128, 128);
        QTest::newRow("ramp of red") << QColor(200, 30, 30);
    }
    void readingIgnoresThePreviousColours()
    {
        QFETCH(QColor, base);
        QStringList fields = QString(kBuiltInText).split('|');
        // Fields 26 to 28 are stop 4's red, green and blue (14 + 3 × 4).
        fields[14 + 3 * 4] = "24";
        fields[15 + 3 * 4] = "24";
        fields[16 + 3 * 4] = "255";
        QString const text = fields.join('|');

        Gradient g(base);
        QVERIFY(g.FromString(text));
        // Whatever model the base ramp held its stops in, every stop read back is RGB, and the
        // text survives unchanged.
        QCOMPARE(g.ToString(), text);
        for (int i = 0; i < 9; ++i)
            QCOMPARE(g.mColors[i], g.mColors[i].toRgb());
    }

    // A gradient reading its own text keeps its stops as they are and reports nothing.
    void readingOwnTextChangesNothing_data()
    {
        QTest::addColumn<QColor>("base");
        QTest::newRow("built-in ramp") << QColor(0, 0, 0, 0);
        QTest::newRow("ramp of blue") << QColor(0, 0, 255);
        QTest::newRow("ramp of grey") << QColor(128, 128, 128);
        QTest::newRow("ramp of red") << QColor(200, 30, 30);
        QTest::newRow("ramp of teal") << QColor(20, 140, 150);
    }
    void readingOwnTextChangesNothing()
    {
        QFETCH(QColor, base);
        Gradient g(base);
        std::vector<QColor> const before = g.mColors;
        GradientCalls r;
        r.Listen(g);
        // Each read colour matches the stop it would replace, so no stop is overwritten or
        // reported, and HSL stops stay HSL.
        QVERIFY(g.FromString(g.ToString()));
        QCOMPARE(r.Count(), 0);
        for (int i = 0; i < 9; ++i)
            QCOMPARE(g.mColors[i], before[i]);
    }

    void savesToAndLoadsFromPngComment()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString const path = WritePng(dir, "00001.png");
        QVERIFY(!path.isEmpty());
        // Unusual permissions are set first so the check after saving shows that they survive the
        // rewrite.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);

        Gradient const saved = Edited();
        // Saving twice checks that a second save replaces the first comment rather than adding a
        // second one.
        QVERIFY(BuiltIn().SaveToFile(path)); // a comment already there is replaced
        QVERIFY(saved.SaveToFile(path));
        QCOMPARE(CommentOf(path), saved.ToString());
        QImage const back(path);
        QCOMPARE(back.size(), QSize(16, 4));
        // The image size and a pixel are unchanged, so only the comment is rewritten.
        QCOMPARE(back.pixelColor(3, 2), QColor(10, 20, 30));
        QFile::Permissions const ownerGroupOther(0x7777 & ~0x0700); // without the "current user" bits
        QCOMPARE(QFile::permissions(path) & ownerGroupOther,
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        // Only the PNG is left in the directory, so a save leaves no other file behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"00001.png"});

        Gradient g = BuiltIn();
        g.mName = "kept";
        g.mTargetColor = 2;
        // Loading takes the stops and timing from the comment but keeps the gradient's name and
        // target colour.
        QVERIFY(g.LoadFromFile(path));
        QCOMPARE(g.ToString(), saved.ToString());
        QCOMPARE(g.mName, QString("kept"));
        QCOMPARE(g.mTargetColor, 2);
    }

    void pngWithoutCommentLoadsNothing()
    {
        QTemporaryDir dir;
        QString const path = WritePng(dir, "plain.png");
        QVERIFY(!path.isEmpty());
        Gradient g = Edited();
        Gradient const before = Edited();
        GradientCalls r;
        r.Listen(g);
        // A PNG without a comment, a missing path and a named pipe all fail to load. The gradient
        // stays as it was, with no reports.
        QVERIFY(!g.LoadFromFile(path));
        QVERIFY(!g.LoadFromFile(dir.filePath("missing.png")));
        // Reading a pipe waited for a writer for ever.
        QString const pipe = dir.filePath("pipe.png");
        QVERIFY(MakeNamedPipe(pipe));
        // A named Watchdog with a limit of 30 is set up just before the pipe read.
        Watchdog watchdog("a gradient from a pipe", 30);
        QVERIFY(!g.LoadFromFile(pipe));
        QVERIFY(g == before);
        QCOMPARE(g.mApplyTiming, true);
        QCOMPARE(r.Count(), 0);
    }

    void failedSaveLeavesTheFileAlone()
    {
        QTemporaryDir dir;
        QString const text = dir.filePath("notes.png");
        QVERIFY(WriteFileBytes(text, "not a picture"));
        // A file that isn't a PNG makes the save fail, and its bytes stay as they were.
        QVERIFY(!BuiltIn().SaveToFile(text));
        QCOMPARE(ReadFileBytes(text), QByteArray("not a picture"));

        QString const missing = dir.filePath("missing.png");
        // Saving to a missing path fails without creating the file or any other file in the
        // directory.
        QVERIFY(!BuiltIn().SaveToFile(missing));
        QVERIFY(!QFile::exists(missing));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"notes.png"});
    }

    void copiesShareListeners()
    {
        Gradient source = BuiltIn();
        GradientCalls heard;
        heard.Listen(source);

        // A copy shares the source's listener records, so the copy's two changes below reach the
        // source's listener. The colour values themselves stay separate.
        Gradient copy(source);
        QCOMPARE(heard.Count(), 0); // copying reports nothing
        copy.SetColor(2, QColor(9, 9, 9));
        copy.SetColorActive(1, true);
        QCOMPARE(heard.Count(), 2);
        QCOMPARE(source.mColors[2], QColor(166, 18, 47)); // the values stay apart

        Gradient target(QColor(10, 200, 10));
        GradientCalls own;
        own.Listen(target);
        // Assignment replaces the target's listener lists with the source's. The target's own
        // listener stops hearing, and its change is counted by the source's listener as its second
        // colour report.
        target = source;
        QCOMPARE(own.Count(), 0);
        QVERIFY(target == source);
        target.SetColor(0, QColor(1, 1, 1));
        QCOMPARE(own.Count(), 0); // its own records were replaced by the source's
        QCOMPARE(heard.colors.Count(), 2);

        // A listener added to a copy later is the copy's alone.
        GradientCalls late;
        // A listener added to the copy after copying is heard only for the copy. The source's next
        // change raises only the source's listener count, to three.
        late.Listen(copy);
        source.SetColor(5, QColor(2, 2, 2));
        QCOMPARE(late.Count(), 0);
        QCOMPARE(heard.colors.Count(), 3);
    }

    void listenersRunInTheirThread()
    {
        Gradient g = BuiltIn();
        WorkerThread w;
        QThread* here = QThread::currentThread();

        std::atomic<int> workerCalls{0};
        std::atomic<bool> wrongThread{false};
        std::vector<int> indexes; // touched in the worker only, read after it is done
        // Reports for this listener run in the worker thread, so the nine replayed stops arrive
        // asynchronously and the check waits for them with QTRY.
        g.AddColorCallback(
            &w.thread,
            [&](int i, QColor) {
                if (QThread::currentThread() != &w.thread)
                    wrongThread = true;
                indexes.push_back(i);
                ++workerCalls;
            },
            true);
        QTRY_COMPARE(workerCalls.load(), 9);

        std::vector<std::pair<int, bool>> hereCalls;
        // A listener registered for the calling thread gets its replay synchronously, before the
        // call returns.
        g.AddColorActiveCallback(
            here,
            [&](int i, bool on) {
                QCOMPARE(QThread::currentThread(), here);
                hereCalls.emplace_back(i, on);
            },
            true);
        QCOMPARE(int(hereCalls.size()), 9); // at once, before the call returned
        QCOMPARE(hereCalls[2], std::make_pair(2, true));

        std::atomic<int> anyCalls{0};
        // A listener registered with any_thread() ran by the time SetColor returned, as the count
        // of 1 below shows.
        g.AddColorCallback(
            any_thread(), [&](int, QColor) { ++anyCalls; }, false);

        g.SetColor(4, QColor(0, 0, 255));
        QCOMPARE(anyCalls.load(), 1);
        g.SetColorActive(4, false);
        QCOMPARE(hereCalls.back(), std::make_pair(4, false));
        QTRY_COMPARE(workerCalls.load(), 10);
        QVERIFY(!wrongThread);
        QCOMPARE(indexes.back(), 4);
        // The worker saw the initial replay starting at stop 0, then the later change to stop 4.
        QCOMPARE(indexes.front(), 0);
    }

    // A listener that assigns its own gradient replaces the lists the report is walking.
    void listenerMayAssignItsOwnGradient_data()
    {
        QTest::addColumn<bool>("fromOwnCopy");
        QTest::addColumn<QString>("heard");
        // A copy (an undo snapshot) shares the records, so the report goes on to the last one.
        QTest::newRow("from its own copy") << true << "ac";
        // An unrelated gradient brings its own lists: the remaining listeners are gone.
        QTest::newRow("from an unrelated gradient") << false << "a";
    }
    // The middle listener assigns the gradient while a colour report is walking its listener list,
    // and then clears source so later reports assign nothing. The log shows which listeners after
    // it still ran.
    void listenerMayAssignItsOwnGradient()
    {
        QFETCH(bool, fromOwnCopy);
        QFETCH(QString, heard);
        Gradient g = BuiltIn();
        std::unique_ptr<Gradient> source;
        QString log;
        g.AddColorCallback(
            any_thread(), [&](int, QColor) { log += "a"; }, false);
        g.AddColorCallback(
            any_thread(),
            [&](int, QColor) {
                if (source)
                    g = *source;
                source.reset();
            },
            false);
        g.AddColorCallback(
            any_thread(), [&](int, QColor) { log += "c"; }, false);
        source =
            fromOwnCopy ? std::make_unique<Gradient>(g) : std::make_unique<Gradient>(QColor(10, 200, 10));
        Gradient const expected = *source;
        g.SetColor(3, QColor(1, 2, 3));
        QVERIFY(!source);
        // After the report, the gradient equals the gradient it was assigned from.
        QVERIFY(g == expected);
        QCOMPARE(log, heard);
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, and each _data slot feeds rows to
// the slot with the same name.
QTEST_GUILESS_MAIN(TestGradient)
#include "test_gradient.moc"
