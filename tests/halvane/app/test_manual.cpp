// The manual that Help opens (set from docs/manual.html at build time) tells of the window as it is:
// every menu entry it names stands in that menu, every preferences page is named, and no control
// that the dialogs keep hidden from the user is named.
#include "common/qt/app/main_window.h"
#include "common/qt/dialogs/dialog_new_artwork.h"
#include "common/qt/dialogs/dialog_preferences.h"
#include "common/qt/dialogs/dialog_resize_artwork.h"
#include "support/private_settings.h"

#include <QAbstractButton>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSet>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
// The manual's text as a reader sees it: no markup, entities resolved, white space single.
QString manual_text()
{
    QFile file(QStringLiteral(HALVANE_SOURCE_DIR "/docs/manual.html"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QString text = QString::fromUtf8(file.readAll());
    text.replace(QRegularExpression(QStringLiteral("<[^>]*>")), QStringLiteral(" "));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&times;"), QStringLiteral("x"));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text.simplified();
}

// A control's text as the manual would name it: no mnemonic, no trailing dots or colon.
QString plain(QString text)
{
    text.remove('&');
    text = text.trimmed();
    while (text.endsWith('.') || text.endsWith(':'))
        text.chop(1);
    return text.trimmed();
}

bool names(QString const& manual, QString const& control)
{
    QRegularExpression const word(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(control)),
                                  QRegularExpression::CaseInsensitiveOption);
    return word.match(manual).hasMatch();
}

// Whether the user can reach the widget in its dialog: nothing on the way up is hidden, but for the
// pages of a stack, which the dialog's list shows one at a time.
bool reachable(QWidget const* widget, QWidget const* dialog)
{
    for (QWidget const* w = widget; w && w != dialog; w = w->parentWidget())
        if (w->isHidden() && !qobject_cast<QStackedWidget*>(w->parentWidget()))
            return false;
    return true;
}

QString control_text(QWidget const* widget)
{
    if (auto const* label = qobject_cast<QLabel const*>(widget))
        return label->text();
    if (auto const* button = qobject_cast<QAbstractButton const*>(widget))
        return button->text();
    if (auto const* group = qobject_cast<QGroupBox const*>(widget))
        return group->title();
    return QString();
}
} // namespace

class TestManual : public QObject
{
    Q_OBJECT
    QTemporaryDir mDir;
    QString mManual;

private slots:
    void initTestCase()
    {
        QVERIFY(use_private_new_user_settings(mDir.path()));
        mManual = manual_text();
        QVERIFY(!mManual.isEmpty());
    }

    // "Scene > Render Image": the entry stands in that menu of the menu bar.
    void menuEntriesAreInTheirMenus()
    {
        MainWindow window;
        QHash<QString, QStringList> entries;
        for (QAction* menu : window.GetMenuBar()->actions()) {
            if (!menu->menu())
                continue;
            QStringList& list = entries[plain(menu->text())];
            for (QAction* action : menu->menu()->actions())
                if (!action->isSeparator())
                    list << plain(action->text());
        }
        QRegularExpression const path(QStringLiteral("\\b(%1) > ").arg(entries.keys().join('|')));
        int named = 0;
        for (auto it = path.globalMatch(mManual); it.hasNext();) {
            QRegularExpressionMatch const match = it.next();
            QString const rest = mManual.mid(match.capturedEnd(), 40);
            bool found = false;
            for (QString const& entry : entries.value(match.captured(1)))
                found = found || (!entry.isEmpty() && rest.startsWith(entry));
            QVERIFY2(found, qPrintable(match.captured(1) + " > " + rest));
            ++named;
        }
        QVERIFY(named > 0);
    }

    // The preferences the manual describes are the dialog's pages.
    void preferencesPagesAreNamed()
    {
        MainWindow window;
        auto* pages = window.GetDialogPreferences()->findChild<QListWidget*>();
        QVERIFY(pages);
        for (int row = 0; row < pages->count(); ++row)
            QVERIFY2(names(mManual, plain(pages->item(row)->text())), qPrintable(pages->item(row)->text()));
    }

    // A control that the new-scene, scene-settings or preferences dialog keeps hidden everywhere
    // is no control of the program's: the manual does not send the user to it.
    void namesNoHiddenControl()
    {
        MainWindow window;
        QList<QWidget*> const dialogs = {window.GetDialogNewArtwork(), window.findChild<DialogResizeArtwork*>(),
                                         window.GetDialogPreferences()};
        QSet<QString> shown;
        QSet<QString> hidden;
        for (QWidget* dialog : dialogs) {
            QVERIFY(dialog);
            for (QWidget* widget : dialog->findChildren<QWidget*>()) {
                QString const text = plain(control_text(widget));
                if (!text.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))))
                    continue;
                (reachable(widget, dialog) ? shown : hidden).insert(text);
            }
        }
        QVERIFY(!shown.isEmpty());
        for (QString const& text : hidden - shown)
            QVERIFY2(!names(mManual, text), qPrintable(QString("the manual names the hidden \"%1\"").arg(text)));
    }
};

QTEST_MAIN(TestManual)
#include "test_manual.moc"
