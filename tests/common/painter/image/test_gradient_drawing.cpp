#include "common/painter/image/gradient.h"
#include "common/painter/image/gradient_drawing.h"

#include <QImage>
#include <QtTest>
#include <cmath>

namespace
{

// The colour of the ramp through the active stops (stop k at k / 8) at position t, channels as reals.
void ExpectedAt(Gradient const& g, double t, double out[4])
{
    std::vector<std::pair<double, QColor>> stops;
    for (int k = 0; k < 9; ++k) {
        if (g.mActive[k])
            stops.emplace_back(k / 8.0, g.mColors[k].toRgb());
    }
    if (stops.empty()) {
        stops.emplace_back(0.0, QColor(Qt::black));
        stops.emplace_back(1.0, QColor(Qt::white));
    }
    auto channels = [](QColor const& c, double v[4]) {
        v[0] = c.red();
        v[1] = c.green();
        v[2] = c.blue();
        v[3] = c.alpha();
    };
    if (t <= stops.front().first) {
        channels(stops.front().second, out);
        return;
    }
    if (t >= stops.back().first) {
        channels(stops.back().second, out);
        return;
    }
    for (size_t s = 1; s < stops.size(); ++s) {
        if (t <= stops[s].first) {
            double a[4], b[4];
            channels(stops[s - 1].second, a);
            channels(stops[s].second, b);
            double const f = (t - stops[s - 1].first) / (stops[s].first - stops[s - 1].first);
            for (int c = 0; c < 4; ++c)
                out[c] = a[c] + (b[c] - a[c]) * f;
            return;
        }
    }
}

// Qt's raster fill looks the colour up in a table whose entries are mixed with weights of 1/256
// and truncated, which can shift the ramp by a few table entries (of 1024). So a pixel must lie
// within one step of the exact ramp somewhere in a window of 8/1024 around its centre.
bool Near(Gradient const& g, QColor const& actual, double t)
{
    double const window = 8.0 / 1024.0;
    std::vector<double> positions = {t - window, t + window};
    for (int k = 0; k < 9; ++k) {
        if (k / 8.0 > t - window && k / 8.0 < t + window)
            positions.push_back(k / 8.0);
    }
    int const channels[4] = {actual.red(), actual.green(), actual.blue(), actual.alpha()};
    for (int c = 0; c < 4; ++c) {
        double low = 1e9, high = -1e9;
        for (double p : positions) {
            double v[4];
            ExpectedAt(g, p, v);
            low = std::min(low, v[c]);
            high = std::max(high, v[c]);
        }
        if (channels[c] < low - 1.0 || channels[c] > high + 1.0)
            return false;
    }
    return true;
}

Gradient BuiltIn()
{
    return Gradient(QColor(0, 0, 0, 0));
}

QImage Drawn(Gradient const& g, int width, int height, bool applyTarget)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    draw_gradient(g, &image, applyTarget);
    return image;
}

} // namespace

class TestGradientDrawing : public QObject
{
    Q_OBJECT
private slots:
    void pixelsFollowTheActiveStops_data()
    {
        QTest::addColumn<int>("variant");
        QTest::addColumn<int>("width");
        // 0 built-in ramp (every other stop on), 1 only the ends on with loud inactive stops between,
        // 2 a hue's lightness ramp, 3 no stop on (black to white)
        for (int width : {9, 100, 3200}) {
            QTest::addRow("built-in, %d", width) << 0 << width;
            QTest::addRow("two ends, %d", width) << 1 << width;
            QTest::addRow("hue ramp, %d", width) << 2 << width;
        }
        QTest::addRow("none on, 64") << 3 << 64;
    }
    void pixelsFollowTheActiveStops()
    {
        QFETCH(int, variant);
        QFETCH(int, width);
        Gradient g = variant == 2 ? Gradient(QColor(30, 120, 220)) : BuiltIn();
        if (variant == 1) {
            for (int k = 1; k < 8; ++k) {
                g.mActive[k] = false;
                g.mColors[k] = QColor(0, 255, 0);
            }
        } else if (variant == 3) {
            for (int k = 0; k < 9; ++k)
                g.mActive[k] = false;
        }

        QImage const image = Drawn(g, width, 1, false);
        for (int i = 0; i < width; ++i) {
            double expected[4];
            ExpectedAt(g, (i + 0.5) / width, expected); // pixel centres
            QColor const actual = image.pixelColor(i, 0);
            if (!Near(g, actual, (i + 0.5) / width))
                QFAIL(qPrintable(QString("pixel %1: (%2, %3, %4, %5), expected (%6, %7, %8, %9)")
                                     .arg(i)
                                     .arg(actual.red())
                                     .arg(actual.green())
                                     .arg(actual.blue())
                                     .arg(actual.alpha())
                                     .arg(expected[0])
                                     .arg(expected[1])
                                     .arg(expected[2])
                                     .arg(expected[3])));
        }
    }

    void activeStopSitsAtItsEighth()
    {
        // Stop 6 alone between the ends: the pixel whose centre is 6 / 8 shows its colour exactly.
        Gradient g = BuiltIn();
        for (int k = 0; k < 9; ++k) {
            g.mActive[k] = k == 0 || k == 6 || k == 8;
            g.mColors[k] = k == 6 ? QColor(255, 0, 0) : QColor(0, 0, 255);
        }
        int const width = 800;
        QImage const image = Drawn(g, width, 1, false);
        QColor const peak = image.pixelColor(600, 0); // centre at 600.5 / 800, next to 6 / 8
        QVERIFY(peak.red() >= 254 && peak.blue() <= 1);
        QVERIFY(image.pixelColor(500, 0).red() < peak.red());
        QVERIFY(image.pixelColor(700, 0).red() < peak.red());
    }

    void perColumnOption_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("applyTarget");
        QTest::newRow("black, preview") << 1 << true;
        QTest::newRow("white, preview") << 2 << true;
        QTest::newRow("black, ramp as drawn") << 1 << false;
    }
    void perColumnOption()
    {
        QFETCH(int, target);
        QFETCH(bool, applyTarget);
        // Half-transparent stops over rows of different colours: the plain fill differs per row, so
        // it shows that each column takes its top pixel's colour.
        Gradient g = BuiltIn();
        for (int k = 0; k < 9; ++k)
            g.mColors[k].setAlpha(128);
        int const width = 50;
        QImage image(width, 3, QImage::Format_ARGB32_Premultiplied);
        QImage plain = image;
        for (QImage* im : {&image, &plain}) {
            im->fill(Qt::transparent);
            for (int x = 0; x < width; ++x)
                im->setPixelColor(x, 2, QColor(0, 200, 0));
        }
        draw_gradient(g, &plain, applyTarget);
        g.mTargetColor = target;
        draw_gradient(g, &image, applyTarget);
        QVERIFY(plain.pixelColor(10, 0) != plain.pixelColor(10, 2));

        for (int x = 0; x < width; ++x) {
            QColor const top = image.pixelColor(x, 0);
            for (int y = 1; y < 3; ++y)
                QCOMPARE(image.pixelColor(x, y), top);

            QColor const drawn = plain.pixelColor(x, 0);
            if (!applyTarget) {
                QCOMPARE(top.rgba(), drawn.rgba());
                continue;
            }
            // Lightness drawn towards the target by x / (width - 1), and opaque.
            QCOMPARE(top.alpha(), 255);
            double const amount = double(x) / (width - 1);
            double const l = drawn.lightnessF();
            double const expected = target == 1 ? std::min(l, 1.0 - amount) : std::max(l, amount);
            QVERIFY2(std::abs(top.lightnessF() - expected) <= 1.5 / 255, qPrintable(QString::number(x)));
        }
        if (applyTarget) {
            QCOMPARE(image.pixelColor(width - 1, 0), target == 1 ? QColor(Qt::black) : QColor(Qt::white));
            QCOMPARE(image.pixelColor(0, 0).lightness(), plain.pixelColor(0, 0).lightness());
        }
    }

    void singleColumnWithTarget()
    {
        Gradient g = BuiltIn();
        g.mTargetColor = 1;
        QImage const image = Drawn(g, 1, 2, true);
        QCOMPARE(image.pixelColor(0, 0).alpha(), 255);
        QCOMPARE(image.pixelColor(0, 1), image.pixelColor(0, 0));
    }
};

QTEST_MAIN(TestGradientDrawing)
#include "test_gradient_drawing.moc"
