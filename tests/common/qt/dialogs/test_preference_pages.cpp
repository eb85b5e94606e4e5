/*
 * Checks the preference pages one at a time. Each test builds a page, calls LoadSettings, changes
 * widgets or stored keys, calls SaveSettings and reads the keys back. Settings go to a private
 * temporary directory set up once, and init clears them before every test function, so each test
 * starts from the defaults. Several tests store out-of-range or wider-than-int values to check
 * that loading clamps them to the widget's bounds.
 */
#include "common/painter/app/settings.h"
#include "common/qt/dialogs/dialog_preferences_page_fade.h"
#include "common/qt/dialogs/dialog_preferences_page_leap.h"
#include "common/qt/dialogs/dialog_preferences_page_palette.h"
#include "common/qt/dialogs/dialog_preferences_page_safe_boundary.h"
#include "common/qt/dialogs/dialog_preferences_page_tools.h"
#include "common/qt/dialogs/dialog_preferences_page_wacom.h"
#include "common/qt/widgets/q_slider_click_n_go.h"
#include "support/fake_painter.h"
#include "support/private_settings.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

// Reads and writes one key through a short-lived Settings object.
QVariant stored(QString const& key)
{
    return Settings().value(key);
}

void store(QString const& key, QVariant const& value)
{
    Settings().setValue(key, value);
}

} // namespace

// The pages the dialog does not add: tools, palette, safe boundary, fade, pen tablet, Leap Motion.
class TestPreferencePages : public QObject
{
    Q_OBJECT

    QTemporaryDir mDir;

private slots:
    void initTestCase()
    {
        // The directory must exist before settings are pointed at it.
        QVERIFY(mDir.isValid());
        QVERIFY(use_private_settings(mDir.path()));
    }
    // QtTest calls init before each test function and each data row, so every case starts from an
    // empty store.
    void init() { Settings().clear(); }

    void toolsPage()
    {
        DialogPreferencesPageTools page;
        page.LoadSettings();
        QVERIFY(page.mpAutomaticBrushSelection->isChecked());
        page.mpAutomaticBrushSelection->setChecked(false);
        page.SaveSettings();
        // Booleans are stored as the strings 1 and 0.
        QCOMPARE(stored("tools/automatic_brush_selection").toString(), QString("0"));
    }

    void paletteTracing_data()
    {
        QTest::addColumn<int>("tracing");
        QTest::addColumn<QString>("checked");
        QTest::addColumn<int>("saved");
        QTest::newRow("0") << 0 << "radioButton1x1" << 0;
        QTest::newRow("1") << 1 << "radioButton3x3" << 1;
        QTest::newRow("2") << 2 << "radioButton5x5" << 2;
        // Values 0 to 2 pick 1x1, 3x3 and 5x5. An out-of-range 7 falls to 5x5 and is saved back as
        // 2.
        QTest::newRow("7") << 7 << "radioButton5x5" << 2;
    }
    void paletteTracing()
    {
        QFETCH(int, tracing);
        QFETCH(QString, checked);
        QFETCH(int, saved);
        store("palette/tracing_size", tracing);
        DialogPreferencesPagePalette page;
        page.LoadSettings();
        QVERIFY(page.findChild<QRadioButton*>(checked)->isChecked());
        page.SaveSettings();
        QCOMPARE(stored("palette/tracing_size").toInt(), saved);
    }

    void paletteSensitivity_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("moveTo");
        QTest::addColumn<int>("saved");
        QTest::newRow("default 31") << QVariant() << 30 << 30 << 31;
        QTest::newRow("100") << QVariant(100) << 100 << 100 << 100;
        QTest::newRow("2") << QVariant(2) << 1 << 1 << 2;
        // Stored values and slider positions differ. The default, 31, shows as 30 and 2 shows as
        // 1, while 100 stays 100. Moving the slider to 1 saves 2.
        QTest::newRow("moved to 1") << QVariant(31) << 30 << 1 << 2;
        // Past int: the nearer bound, not the low 32 bits (2) nor an overflow.
        QTest::newRow("past int") << QVariant("4294967298") << 100 << 100 << 100;
        QTest::newRow("below int") << QVariant("-2147483649") << 1 << 1 << 2;
        QTest::newRow("lowest int") << QVariant(INT_MIN) << 1 << 1 << 2;
    }
    void paletteSensitivity()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, position);
        QFETCH(int, moveTo);
        QFETCH(int, saved);
        // An invalid QVariant row leaves the key unset, to test the default.
        if (stored.isValid())
            store("palette/mixmode_sensitivity", stored);
        DialogPreferencesPagePalette page;
        page.LoadSettings();
        QCOMPARE(page.mpSliderMixmodeSensitivity->value(), position);
        QCOMPARE(page.mpSpinboxMixmodeSensitivity->value(), position);
        page.mpSliderMixmodeSensitivity->setValue(moveTo);
        // The spin box follows the slider.
        QCOMPARE(page.mpSpinboxMixmodeSensitivity->value(), moveTo);
        page.SaveSettings();
        // The local QVariant named stored hides the helper, hence the global qualifier.
        QCOMPARE(::stored("palette/mixmode_sensitivity").toInt(), saved);
    }

    void safeBoundary()
    {
        DialogPreferencesPageSafeBoundary page;
        page.LoadSettings();
        // Defaults with an empty store: size 10, visible, opacity 20.
        QCOMPARE(page.mpSize->value(), 10);
        QVERIFY(page.mpVisible->isChecked());
        QCOMPARE(page.mpOpacity->value(), 20);
        store("safe_boundary/size_percent", 150);
        page.LoadSettings();
        // 150 clamps to the upper bound, 100.
        QCOMPARE(page.mpSize->value(), 100);
        store("safe_boundary/size_percent", "4294967306"); // past int: not its low 32 bits (10)
        page.LoadSettings();
        QCOMPARE(page.mpSize->value(), 100);
        page.SaveSettings();
        QCOMPARE(stored("safe_boundary/size_percent").toInt(), 100);
        // The opacity is written as a floating-point number and read back as the integer it holds.
        QCOMPARE(stored("safe_boundary/opacity").userType(), int(QMetaType::Double));
        page.LoadSettings();
        QCOMPARE(page.mpOpacity->value(), 20);
    }

    // Without a painter, or a painter without a view, the loaded visibility stays.
    void safeBoundaryResetWithoutAView()
    {
        store("safe_boundary/visible", false);
        DialogPreferencesPageSafeBoundary page;
        page.LoadSettings();
        page.ResetSettings();
        QVERIFY(!page.mpVisible->isChecked());
        FakePainter painter;
        // Set directly, since the page was built without a painter.
        page.mpPainter = &painter;
        page.ResetSettings();
        QVERIFY(!page.mpVisible->isChecked());
    }

    void fade()
    {
        DialogPreferencesPageFade page;
        page.LoadSettings();
        // Fade starts off, with its parameter frame disabled and all four values at 0.
        QVERIFY(!page.mpEnable->isChecked());
        QVERIFY(!page.mpParams->isEnabled());
        QCOMPARE(page.mpRed->value() + page.mpGreen->value() + page.mpBlue->value() + page.mpSpeed->value(),
                 0);
        store("fade/red", 150);
        store("fade/green", "4294967297"); // past int: not its low 32 bits (1)
        store("fade/enabled", "1");
        page.LoadSettings();
        // Red 150 and the wider-than-int green both clamp to 99, and the stored 1 enables the
        // frame.
        QCOMPARE(page.mpRed->value(), 99);
        QCOMPARE(page.mpGreen->value(), 99);
        QVERIFY(page.mpParams->isEnabled());
        store("fade/enabled", "0");
        // Unchecking now makes the box already match the stored 0, and the frame is then forced
        // back on. The next load must therefore disable the frame without a toggle to trigger it.
        page.mpEnable->setChecked(false);
        page.mpParams->setEnabled(true);
        page.LoadSettings(); // no toggle happens, the frame follows all the same
        QVERIFY(!page.mpParams->isEnabled());
        page.mpEnable->setChecked(true);
        // Checking the box enables the frame through the toggle.
        QVERIFY(page.mpParams->isEnabled());
        page.SaveSettings();
        QCOMPARE(stored("fade/enabled").toString(), QString("1"));
        QCOMPARE(stored("fade/red").toInt(), 99);
    }

    void wacomDefaultsAndReset()
    {
        DialogPreferencesPageWacom page;
        // The rows and their parameter names match in number, fifteen each.
        QCOMPARE(int(page.mRows.size()), 15);
        QCOMPARE(page.mParameterNames.size(), 15);
        page.LoadSettings();
        QVERIFY(page.mpUsePressure->isChecked());
        QVERIFY(page.mpTabs->isEnabled());
        // By default pressure is on, the third tab is selected and every row is checked.
        QCOMPARE(page.mpTabs->currentIndex(), 2);
        for (auto const& row : page.mRows)
            QVERIFY(row.check->isChecked());
        QCOMPARE(page.findChild<QSpinBox*>("spinboxOpacity")->value(), 100);
        QCOMPARE(page.findChild<QSpinBox*>("spinboxPenSize")->value(), 100);
        QCOMPARE(page.findChild<QSpinBox*>("spinboxEraserSize")->value(), 100);
        QCOMPARE(page.findChild<QSpinBox*>("spinboxPenHardness")->value(), 0);
        QCOMPARE(page.findChild<QSpinBox*>("spinboxEraserOpacity")->value(), 0);
        // The step box is unchecked before the reset, and the saved step check below is still
        // false.
        page.findChild<QCheckBox*>("checkboxPenStep")->setChecked(false);
        page.findChild<QPushButton*>("buttonWacomReset")->click();
        page.SaveSettings();
        // Values and checks are stored under keys built from the parameter id text, with checks
        // stored as real booleans rather than strings.
        QCOMPARE(stored("wacom/use_pressure").toString(), QString("1"));
        QCOMPARE(stored("wacom/val_BrushSimpleParameterIds::SIZE").toInt(), 0);
        QCOMPARE(stored("wacom/val_BrushVelkParameterIds::OPACITY").toInt(), 0);
        QCOMPARE(stored("wacom/checked_BrushSimpleParameterIds::STEP").toBool(), false);
        QCOMPARE(stored("wacom/checked_BrushSimpleParameterIds::SIZE").toBool(), true);
        QCOMPARE(stored("wacom/checked_BrushSimpleParameterIds::SIZE").userType(), int(QMetaType::Bool));
    }

    void wacomStoredValues()
    {
        // Pressure off disables the tabs. The stored 150 and the wider-than-int size both clamp to
        // 100.
        store("wacom/use_pressure", "0");
        store("wacom/val_BrushEraserParameterIds::STEP", 150);
        store("wacom/val_BrushEraserParameterIds::SIZE", "4294967297"); // past int: not 1
        DialogPreferencesPageWacom page;
        page.LoadSettings();
        QVERIFY(!page.mpTabs->isEnabled());
        QCOMPARE(page.findChild<QSpinBox*>("spinboxEraserStep")->value(), 100);
        QCOMPARE(page.findChild<QSpinBox*>("spinboxEraserSize")->value(), 100);
        page.mpUsePressure->setChecked(true);
        QVERIFY(page.mpTabs->isEnabled());
        page.SaveSettings();
        QCOMPARE(stored("wacom/val_BrushEraserParameterIds::STEP").toInt(), 100);
        // Each row has its own keys.
        QSet<QString> names;
        for (QString const& name : page.mParameterNames)
            names.insert(name);
        // A repeated name would collapse in the set and leave fewer than 15.
        QCOMPARE(names.size(), 15);
    }

    void leapMousePress_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("twoFingers");
        // Only the exact string 1 means two fingers. True, 2, 01, an empty string, a leading blank
        // and a missing key all mean shift, and they are saved back as 0.
        QTest::newRow("not stored") << QVariant() << false;
        QTest::newRow("1") << QVariant("1") << true;
        QTest::newRow("true") << QVariant("true") << false;
        QTest::newRow("2") << QVariant("2") << false;
        QTest::newRow("01") << QVariant("01") << false;
        QTest::newRow("empty") << QVariant("") << false;
        QTest::newRow("blank 1") << QVariant(" 1") << false;
    }
    void leapMousePress()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, twoFingers);
        if (value.isValid())
            store("leap/mouse_press", value);
        // Stored as a bool, yet saved back below as the string 1.
        store("leap/enabled", true);
        DialogPreferencesPageLeap page;
        // Before loading, the frame is disabled.
        QVERIFY(!page.mpFrame->isEnabled());
        page.LoadSettings();
        QVERIFY(page.mpEnable->isChecked());
        QCOMPARE(page.mpTwoFingers->isChecked(), twoFingers);
        // Two fingers and shift are exclusive.
        QCOMPARE(page.mpShift->isChecked(), !twoFingers);
        page.SaveSettings();
        QCOMPARE(stored("leap/mouse_press").toString(), twoFingers ? QString("1") : QString("0"));
        QCOMPARE(stored("leap/enabled").toString(), QString("1"));
    }
};

QTEST_MAIN(TestPreferencePages)
#include "test_preference_pages.moc"
