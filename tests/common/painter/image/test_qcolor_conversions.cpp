/*
 * Checks the conversions between the image code's colour types and QColor. Straight byte and float
 * colours pass through channel for channel. Premultiplied colours are divided by their alpha on
 * the way to a QColor. The data-driven slot feeds each premultiplied row through
 * premultiplied_to_qcolor, and where the expected QColor is invalid it compares validity alone.
 */
#include "common/painter/image/qcolor_conversions.h"

#include <QtTest>
#include <cstring>

class TestQColorConversions : public QObject
{
    Q_OBJECT
private slots:
    void straightColorsKeepChannels()
    {
        ColorAuc const c(10, 20, 30, 40); // red, green, blue, alpha
        QColor const q = to_qcolor(c);
        QCOMPARE(q, QColor(10, 20, 30, 40));
        QCOMPARE(from_qcolor(q), c);
        // The byte layout Qt and the image code rely on: 0xAARRGGBB as one little-endian word.
        quint32 word;
        std::memcpy(&word, &c, 4);
        // 40, 10, 20 and 30 are 0x28, 0x0A, 0x14 and 0x1E, so the word holds alpha in its top
        // byte, then red, green and blue.
        QCOMPARE(word, 0x280A141Eu);

        ColorAf const f(0.25f, 0.5f, 0.75f, 1.0f);
        QColor const qf = to_qcolor(f);
        QCOMPARE(qf, QColor::fromRgbF(0.25, 0.5, 0.75, 1.0));
        // QColor keeps 16 bits per channel: the way back is exact only to that precision.
        ColorAf const back = from_qcolor_f(qf);
        // Compared with what redF() hands back rather than with 0.25f, so the check holds whatever
        // rounding QColor's storage brings.
        QCOMPARE(back.r, float(qf.redF()));
        QCOMPARE(back.a, 1.0f);
    }

    void premultipliedColors_data()
    {
        QTest::addColumn<int>("r");
        QTest::addColumn<int>("g");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("a");
        QTest::addColumn<QColor>("expected");
        // Each channel is scaled by 255 / alpha and cut down: 32 · 255 / 128 = 63.75 gives 63, 64
        // · 255 / 128 = 127.5 gives 127, and 128 reaches 255.
        QTest::newRow("truncates") << 128 << 32 << 64 << 128 << QColor(255, 63, 127, 128);
        QTest::newRow("opaque unchanged") << 1 << 2 << 3 << 255 << QColor(1, 2, 3, 255);
        QTest::newRow("zero alpha") << 0 << 0 << 0 << 0 << QColor(0, 0, 0, 0);
        // With alpha 0 there is nothing to divide by, so the channels come out 0 whatever they
        // held.
        QTest::newRow("zero alpha ignores channels") << 9 << 9 << 9 << 0 << QColor(0, 0, 0, 0);
        // A premultiplied channel above its alpha has no straight colour, so only an invalid
        // QColor is expected.
        QTest::newRow("channel above alpha") << 200 << 0 << 0 << 100 << QColor();
    }
    void premultipliedColors()
    {
        QFETCH(int, r);
        QFETCH(int, g);
        QFETCH(int, b);
        QFETCH(int, a);
        QFETCH(QColor, expected);
        ColorAucPremultiplied c;
        c.r = static_cast<unsigned char>(r);
        c.g = static_cast<unsigned char>(g);
        c.b = static_cast<unsigned char>(b);
        c.a = static_cast<unsigned char>(a);
        QColor const q = premultiplied_to_qcolor(c);
        QCOMPARE(q.isValid(), expected.isValid());
        if (expected.isValid())
            QCOMPARE(q, expected);
    }

    void premultipliedFloatColors()
    {
        ColorAfPremultiplied c(0.25f, 0.125f, 0.5f, 0.5f);
        QColor const q = premultiplied_to_qcolor(c);
        // 0.25 / 0.5, 0.125 / 0.5 and 0.5 / 0.5 give 0.5, 0.25 and 1.0.
        QCOMPARE(q, QColor::fromRgbF(0.5, 0.25, 1.0, 0.5));
        QColor const clear = premultiplied_to_qcolor(ColorAfPremultiplied(0.3f, 0.3f, 0.3f, 0.0f));
        QCOMPARE(clear.redF(), 0.0);
        QCOMPARE(clear.alphaF(), 0.0);
    }
};

QTEST_MAIN(TestQColorConversions)
#include "test_qcolor_conversions.moc"
