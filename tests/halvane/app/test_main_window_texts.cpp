// The texts of the main window's buttons, lists and columns fit their widgets in the program's
// style sheet and font, at the base DPI and at one and a half times it.
#include "common/qt/app/dpi_manager.h"
#include "common/qt/app/main_window.h"
#include "common/qt/app/stylesheet_manager.h"
#include "common/qt/canvas/glwidget.h"
#include "common/qt/canvas/scalable_image.h"
#include "common/qt/dialogs/dialog_preferences.h"
#include "common/qt/layers/layers_view.h"
#include "support/drain_queues.h"
#include "support/private_settings.h"
#include "support/watchdog.h"

#include <QApplication>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
// What an item view's style leaves around an item's text on either side.
int text_margins(QWidget* view)
{
    return 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
}

QString size_text(QSize const& s)
{
    return QString("%1 x %2").arg(s.width()).arg(s.height());
}
} // namespace

class TestMainWindowTexts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(mDir.isValid());
        QVERIFY(use_private_new_user_settings(mDir.path()));
        StylesheetManager::Instance().Init();
    }

    void textsFit_data()
    {
        QTest::addColumn<float>("dpi");
        QTest::newRow("96") << 96.0f;
        QTest::newRow("144") << 144.0f;
    }
    void textsFit()
    {
        QFETCH(float, dpi);
        Watchdog watchdog("the main window's texts", 120);
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(window.IsPainterCoreInitialized(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(window.findChild<LayersView*>()->model() &&
                                     window.findChild<LayersView*>()->model()->rowCount() > 0,
                                 30000);
        QStringList cut;
        // The Scene dock's labels, in a dock as narrow as the first start makes it (at the DPI the
        // window was made at).
        for (char const* name : {"labelFields", "label_8"}) {
            // The dialogs have labels of these names too: the one in the main window's docks.
            QLabel* label = nullptr;
            for (QLabel* candidate : window.findChildren<QLabel*>(name))
                if (candidate->window() == &window)
                    label = candidate;
            QVERIFY(label);
            if (label->width() < label->sizeHint().width())
                cut << QString("\"%1\": %2 for %3").arg(label->text(), size_text(label->size()), size_text(label->sizeHint()));
        }

        DpiManager::Instance().SetDpi(dpi);
        auto restore = qScopeGuard([] { DpiManager::Instance().SetDpi(96.0f); });
        ScalableImage* placed = window.GetCanvas()->GetScalableImage();
        placed->GetControls()->show();
        placed->UpdateControlsGeometry();
        // The new DPI's style and the layouts it asked for are applied.
        drain_gui_queue();

        // Buttons: their size holds what their text needs under the style sheet.
        QList<QPushButton*> buttons;
        for (char const* name :
             {"checkboxTint", "buttonKestraGlow", "buttonAutoKeyFrame", "buttonAllFields", "buttonEdit"})
            buttons << window.findChild<QPushButton*>(name);
        for (QPushButton* button : placed->GetControls()->findChildren<QPushButton*>())
            buttons << button;
        QCOMPARE(buttons.size(), 7);
        for (QPushButton* button : buttons) {
            QVERIFY(button);
            const QSize need = button->sizeHint();
            if (button->width() < need.width() || button->height() < need.height())
                cut << QString("\"%1\": %2 for %3").arg(button->text(), size_text(button->size()), size_text(need));
        }

        // The preferences' page list: each page's name in its grid cell.
        auto* pages = window.GetDialogPreferences()->findChild<QListWidget*>("contents");
        QVERIFY(pages);
        for (int i = 0; i < pages->count(); ++i) {
            const QString text = pages->item(i)->text();
            const int need = pages->fontMetrics().horizontalAdvance(text) + text_margins(pages);
            if (pages->gridSize().width() < need || pages->maximumWidth() < pages->gridSize().width())
                cut << QString("page \"%1\": cell %2 of %3 for %4")
                           .arg(text)
                           .arg(pages->gridSize().width())
                           .arg(pages->maximumWidth())
                           .arg(need);
        }

        // The layer list's opacity column holds "100".
        auto* layers = window.findChild<LayersView*>();
        const int opacity = layers->horizontalHeader()->sectionSize(4);
        const int need = layers->fontMetrics().horizontalAdvance("100") + text_margins(layers);
        if (opacity < need)
            cut << QString("opacity column: %1 for %2").arg(opacity).arg(need);

        for (QString const& line : cut)
            qWarning("text cut: %s", qPrintable(line));
        QVERIFY2(cut.isEmpty(), "some texts do not fit (listed above)");
    }

private:
    QTemporaryDir mDir;
};

QTEST_MAIN(TestMainWindowTexts)
#include "test_main_window_texts.moc"
