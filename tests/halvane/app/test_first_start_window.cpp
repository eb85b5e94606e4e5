// What a new user meets at the first start: the main window with its docks, and each of its
// dialogs, every button showing its icon or its text. On the test script's X server when there is
// one, with the start-up's style and style sheet.
#include "common/painter/app/settings.h"
#include "common/qt/app/application.h"
#include "common/qt/app/general_style.h"
#include "common/qt/app/main_window.h"
#include "common/qt/app/stylesheet_manager.h"
#include "common/qt/colors/color_button.h"
#include "common/qt/widgets/widget_helpers.h"
#include "support/private_settings.h"
#include "support/watchdog.h"
#include "support/window_test.h"

#include <QDialog>
#include <QHash>
#include <QPushButton>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace
{
// Whether the button shows something: a text, an icon with a picture, or else anything its style
// draws inside its frame besides its own background (a picture of the style sheet, a colour
// swatch, an arrow).
bool shows_icon_or_text(QAbstractButton* button)
{
    if (!button->text().trimmed().isEmpty())
        return true;
    const QImage icon = button->icon().pixmap(button->iconSize()).toImage();
    if (!icon.isNull())
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                if (qAlpha(icon.pixel(x, y)) > 0)
                    return true;
    const QImage look = button->grab().toImage();
    const QRect inner = look.rect().adjusted(2, 2, -2, -2);
    QHash<QRgb, int> counts;
    for (int y = inner.top(); y <= inner.bottom(); ++y)
        for (int x = inner.left(); x <= inner.right(); ++x)
            ++counts[look.pixel(x, y)];
    QRgb background = 0;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > counts.value(background))
            background = it.key();
    int drawn = 0;
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        const QRgb c = it.key();
        const int difference =
            std::max({std::abs(qRed(c) - qRed(background)), std::abs(qGreen(c) - qGreen(background)),
                      std::abs(qBlue(c) - qBlue(background))});
        if (difference > 24)
            drawn += it.value();
    }
    return drawn >= 4;
}

// The button's class and name after the names of the widgets that hold it, up to its window.
QString path_of(QWidget* button)
{
    QStringList names{QString("%1 \"%2\"").arg(button->metaObject()->className(), button->objectName())};
    for (QWidget* w = button->parentWidget(); w && w != button->window(); w = w->parentWidget())
        if (!w->objectName().isEmpty())
            names.prepend(w->objectName());
    names.prepend(button->window()->metaObject()->className());
    return names.join(" / ");
}

// The visible push and tool buttons inside the window (not those of its other windows) that show
// nothing.
QStringList blank_buttons(QWidget* window)
{
    QStringList blank;
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (button->window() != window || !button->isVisible())
            continue;
        if (!qobject_cast<QPushButton*>(button) && !qobject_cast<QToolButton*>(button))
            continue;
        // A colour button's face is its colour; a strip too low for a picture (the gradient's
        // active-stop marks) shows its state by its colour.
        if (qobject_cast<ColorButton*>(button) || button->height() < 8)
            continue;
        if (!shows_icon_or_text(button))
            blank << path_of(button);
    }
    return blank;
}
} // namespace

class TestFirstStartWindow : public QObject
{
    Q_OBJECT
    QTemporaryDir mDir;

private slots:
    void initTestCase()
    {
        // A new user: no settings at all, the maker's services on a closed port.
        QVERIFY(use_private_settings(mDir.path()));
        Settings().clear();
        Settings().setValue("website_url", "http://127.0.0.1:9");
        StylesheetManager::Instance().Init();
    }

    // The window and its nine docks as the first start shows them, then each dialog of the window
    // on its own.
    void everyButtonShowsItsIconOrText()
    {
        Watchdog watchdog("the first-start window test", 240);
        auto* app = qobject_cast<Application*>(QCoreApplication::instance());
        QVERIFY(app);
        MainWindow window;
        app->mpMainWindow = &window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(window.IsPainterCoreInitialized(), 30000);
        QStringList blank = blank_buttons(&window);

        for (QDialog* dialog : window.findChildren<QDialog*>()) {
            // Shown without its modality, so that the test goes on while it is open.
            const Qt::WindowModality modality = dialog->windowModality();
            dialog->setWindowModality(Qt::NonModal);
            dialog->show();
            if (!QTest::qWaitForWindowExposed(dialog))
                blank << path_of(dialog) + " did not show";
            blank << blank_buttons(dialog);
            dialog->hide();
            dialog->setWindowModality(modality);
        }
        for (QString const& line : blank)
            qWarning("no icon and no text: %s", qPrintable(line));
        QVERIFY2(blank.isEmpty(), "some buttons show neither an icon nor a text (listed above)");
        app->mpMainWindow = nullptr;
    }
};

int main(int argc, char** argv)
{
    // The start-up's style, over which the style sheet draws; the application owns it.
    return run_window_test<TestFirstStartWindow>(
        argc, argv, [] { QApplication::setStyle(new GeneralStyle(QStyleFactory::create("plastique"))); });
}

#include "test_first_start_window.moc"
