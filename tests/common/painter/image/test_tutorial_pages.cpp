// The tutorial's pages, drawn at build time next to the tests, show the program's own default
// gradient.
#include "common/painter/image/gradient.h"

#include <QCoreApplication>
#include <QImage>
#include <QSet>
#include <QtTest>

class TestTutorialPages : public QObject
{
    Q_OBJECT
private slots:
    // The gradient page's nine stops are the default gradient's nine colours.
    void gradientPageShowsTheDefaultStops()
    {
        QImage const page(QCoreApplication::applicationDirPath() + "/Tutorial/04_gradient.png");
        QVERIFY(!page.isNull());
        QSet<QRgb> shown;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                shown.insert(page.pixel(x, y) | 0xff000000u);
        Gradient const program(QColor(0, 0, 0, 0));
        for (QColor const& stop : program.mColors)
            QVERIFY2(shown.contains(stop.rgb()), qPrintable(stop.name() + " is not on the page"));
    }
};

QTEST_GUILESS_MAIN(TestTutorialPages)
#include "test_tutorial_pages.moc"
