/*
 * Exercises the widget helpers on real widgets and images: stretching one table column into the
 * width the others leave, and scaling a pixel's colour and alpha for derived icon looks. It also
 * covers adding those looks from an icon's largest pixmap, hiding every widget of a layout, and
 * building an object's ancestry text and a transparent pixmap with coloured text.
 */
#include "common/qt/widgets/widget_helpers.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

class TestWidgetHelpers : public QObject
{
    Q_OBJECT
private slots:
    void stretchColumnToFit_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("scrollBar");
        // 200 rows cannot fit in 150 pixels of height, so a vertical scroll bar appears; 2 rows
        // fit and leave none.
        QTest::newRow("with a scroll bar") << 200 << true;
        QTest::newRow("without") << 2 << false;
    }
    void stretchColumnToFit()
    {
        QFETCH(int, rows);
        QFETCH(bool, scrollBar);
        QTableView view;
        // With no frame and no vertical header, the contents span the whole 300 pixels the columns
        // share.
        view.setFrameShape(QFrame::NoFrame);
        view.verticalHeader()->hide();
        QStandardItemModel model(rows, 3);
        view.setModel(&model);
        view.resize(300, 150);
        view.setColumnWidth(0, 50);
        view.setColumnWidth(2, 60);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.contentsRect().width(), 300);
        QCOMPARE(view.verticalScrollBar()->isVisible(), scrollBar);
        stretch_column_to_fit(&view, 1);
        int const bar = scrollBar ? view.verticalScrollBar()->width() : 0;
        QVERIFY(!scrollBar || bar > 0);
        // Without a scroll bar, column 1 gets 300 - 50 - 60 = 190; with one, the bar's width comes
        // off that too.
        QCOMPARE(view.columnWidth(1), 300 - 50 - 60 - bar);
    }

    void iconModeImages_data()
    {
        QTest::addColumn<QColor>("source");
        QTest::addColumn<QColor>("disabled");
        QTest::addColumn<QColor>("selected");
        // White at factor 0.75 gives 255 * 0.75 = 191.25, kept as 191 for colour and alpha alike;
        // 0.5 gives 127.
        QTest::newRow("opaque white")
            << QColor(255, 255, 255, 255) << QColor(191, 191, 191, 191) << QColor(127, 127, 127, 127);
        // The grey of 10, 20 and 31 is 61 / 3, about 20, so 0.75 gives 15 and 0.5 gives 10, each
        // truncated.
        QTest::newRow("grey sum truncates")
            << QColor(10, 20, 31, 255) << QColor(15, 15, 15, 191) << QColor(10, 10, 10, 127);
        QTest::newRow("transparent") << QColor(0, 0, 0, 0) << QColor(0, 0, 0, 0) << QColor(0, 0, 0, 0);
    }
    void iconModeImages()
    {
        QFETCH(QColor, source);
        QFETCH(QColor, disabled);
        QFETCH(QColor, selected);
        QImage image(1, 1, QImage::Format_ARGB32);
        image.setPixelColor(0, 0, source);
        QCOMPARE(icon_mode_image(image, 0.75f).pixelColor(0, 0), disabled);
        QCOMPARE(icon_mode_image(image, 0.5f).pixelColor(0, 0), selected);
    }

    // The derived looks come from the largest pixmap.
    void addIconModesUsesTheLargestPixmap()
    {
        QPixmap small(16, 16);
        small.fill(Qt::red);
        QPixmap large(32, 32);
        large.fill(Qt::white);
        QIcon icon;
        icon.addPixmap(small);
        icon.addPixmap(large);
        QPushButton button;
        button.setIcon(icon);
        add_icon_modes(&button);
        QImage const disabled = button.icon().pixmap(QSize(32, 32), QIcon::Disabled, QIcon::Off).toImage();
        QColor const c = disabled.pixelColor(16, 16);
        // A tolerance of one allows for rounding when the pixmap is drawn and converted back to an
        // image.
        QVERIFY2(qAbs(c.red() - 191) <= 1 && qAbs(c.alpha() - 191) <= 1, qPrintable(c.name(QColor::HexArgb)));
        QImage const selected = button.icon().pixmap(QSize(32, 32), QIcon::Selected, QIcon::On).toImage();
        QVERIFY(qAbs(selected.pixelColor(16, 16).red() - 127) <= 1);
        // Active mode is not among the derived looks here, so it still shows the large white
        // picture.
        QCOMPARE(button.icon().pixmap(QSize(32, 32), QIcon::Active, QIcon::Off).toImage().pixelColor(3, 3),
                 QColor(Qt::white));

        QPushButton plain;
        add_icon_modes(&plain); // no icon: nothing
        QVERIFY(plain.icon().isNull());
    }

    void hideLayoutWidgets()
    {
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        // An empty layout must be accepted without effect.
        hide_layout_widgets(layout); // empty: nothing
        auto* a = new QLabel("a");
        auto* b = new QLabel("b");
        layout->addWidget(a);
        // The stretch holds no widget, so only the two labels end up hidden.
        layout->addStretch();
        layout->addWidget(b);
        window.show();
        hide_layout_widgets(layout);
        QVERIFY(a->isHidden());
        QVERIFY(b->isHidden());
    }

    void smallTools()
    {
        QCOMPARE(object_chain_text(nullptr), QString());
        QObject root;
        root.setObjectName("root");
        QObject child(&root);
        QString const chain = object_chain_text(&child);
        // One parent gives exactly one separator, and the chain ends with the root's quoted object
        // name.
        QCOMPARE(chain.count(" <- "), 1);
        QVERIFY(chain.endsWith("\"root\")"));

        QPixmap const pixmap = text_pixmap(40, 20, Qt::AlignCenter, "W", Qt::red);
        QImage const image = pixmap.toImage();
        // The corner is left transparent, while the glyph must have at least one strongly red,
        // nearly opaque pixel.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        bool red = false;
        for (int y = 0; y < 20 && !red; ++y)
            for (int x = 0; x < 40 && !red; ++x)
                red = image.pixelColor(x, y).alpha() > 200 && image.pixelColor(x, y).red() > 200;
        QVERIFY(red);
    }
};

QTEST_MAIN(TestWidgetHelpers)
#include "test_widget_helpers.moc"
