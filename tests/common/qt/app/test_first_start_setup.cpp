/*
 * Tests the first-start setup, which copies shipped data folders from an application folder into
 * the user's data location and tidies old files there. initTestCase makes a private settings
 * folder and a fake application folder with shipped content once. Before every row, init empties
 * the data location and clears settings, so each scenario starts like a fresh account. The setup
 * slot runs the setup, checks the common result, then applies one scenario's changes and runs it
 * again to see what is overwritten, kept, moved or removed. A per-version flag in settings decides
 * whether shipped files replace the user's edits.
 */
#include "common/qt/app/first_start_setup.h"

#include "common/painter/app/app_info.h"
#include "common/painter/app/data_locations.h"
#include "common/painter/app/settings.h"
#include "support/private_settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
// Creates any missing parent folders first, then writes the file, replacing earlier content. A
// failing QVERIFY here returns only from this helper and records the failure; the calling test
// goes on.
void put(QString const& path, QByteArray const& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QByteArray read(QString const& path)
{
    QFile file(path);
    // A marker instead of an empty array lets a comparison tell a missing file from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QString versionKey()
{
    // The key includes the application version, so a new version finds no flag stored under its
    // own key.
    return "first_start/first_start_v" + app_version();
}
} // namespace

class TestFirstStartSetup : public QObject
{
    Q_OBJECT
    QTemporaryDir mSettings;
    // Fake application folder holding the shipped files that the setup copies from.
    QTemporaryDir mApp;

private slots:
    void initTestCase()
    {
        QVERIFY(use_private_settings(mSettings.path()));
        // The shipped folders.
        for (char const* folder : {"Colors", "Gradients", "Brushes", "Papers", "Presets"})
            put(mApp.path() + "/" + folder + "/default.txt", QByteArray("shipped ") + folder);
        // A file in a subfolder checks that shipped folders are copied at any depth.
        put(mApp.path() + "/Gradients/nested/deep.txt", "shipped deep");
        put(mApp.path() + "/Presets/paper.presets", "shipped presets");
    }
    void init()
    {
        QDir(data_location()).removeRecursively();
        Settings().clear();
    }

    void setup_data()
    {
        QTest::addColumn<QString>("scenario");
        for (char const* name : {"fresh account", "second start", "new version", "empty paper presets",
                                 "old data file", "old data file, target exists", "old splash cache",
                                 "links in the splash cache", "splash cache is a link"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void setup()
    {
        QFETCH(QString, scenario);
        const QString data = data_location();
        const QString app = mApp.path();
        // Holds a file that is outside the data location and must keep its content; the link
        // scenarios point at it.
        QTemporaryDir outside;
        put(outside.path() + "/keep/precious.txt", "precious");
        first_start_setup(app);
        for (char const* folder : {"Colors", "Gradients", "Brushes", "Papers", "Presets"})
            QCOMPARE(read(data + "/" + folder + "/default.txt"), QByteArray("shipped ") + folder);
        QVERIFY(QDir(data + "/Data").exists());
        // After a run the version key reads false. The default of true makes a missing key fail
        // this check.
        QCOMPARE(Settings().value(versionKey(), true).toBool(), false);

        // With the key still false, a second run puts back a deleted shipped file but keeps an
        // edited one and the user's own file. With the key removed, the edited shipped file is
        // overwritten as well.
        if (scenario == "second start" || scenario == "new version") {
            put(data + "/Gradients/default.txt", "edited");
            QFile::remove(data + "/Brushes/default.txt");
            put(data + "/Gradients/mine.txt", "mine");
            if (scenario == "new version")
                Settings().remove(versionKey());
            first_start_setup(app);
            QCOMPARE(read(data + "/Gradients/default.txt"),
                     scenario == "new version" ? QByteArray("shipped Gradients") : QByteArray("edited"));
            QCOMPARE(read(data + "/Brushes/default.txt"), QByteArray("shipped Brushes"));
            QCOMPARE(read(data + "/Gradients/mine.txt"), QByteArray("mine"));
            QCOMPARE(read(data + "/Gradients/nested/deep.txt"), QByteArray("shipped deep"));
        } else if (scenario == "empty paper presets") {
            // An empty paper.presets is refilled from the shipped copy, and with it the edited
            // default.txt in Presets is overwritten, though the version key is still set.
            put(data + "/Presets/paper.presets", "");
            put(data + "/Presets/default.txt", "edited");
            first_start_setup(app);
            QCOMPARE(read(data + "/Presets/paper.presets"), QByteArray("shipped presets"));
            QCOMPARE(read(data + "/Presets/default.txt"), QByteArray("shipped Presets"));
        } else if (scenario.startsWith("old data file")) {
            // An old data file at the top of the data location is moved into Data under the new
            // name. When the target already exists, both files are left as they are.
            put(data + "/data.ufj", "old");
            const bool targetExists = scenario.endsWith("exists");
            if (targetExists)
                put(data + "/Data/data.vkg", "current");
            first_start_setup(app);
            QCOMPARE(read(data + "/Data/data.vkg"), targetExists ? QByteArray("current") : QByteArray("old"));
            QCOMPARE(QFileInfo::exists(data + "/data.ufj"), targetExists);
        } else if (scenario == "old splash cache") {
            // The old Splash folder is removed whole, including hidden files and dot-folders at
            // any depth.
            put(data + "/Splash/picture.png", "p");
            put(data + "/Splash/.hidden", "h");
            put(data + "/Splash/a/b/.dot/c.txt", "c");
            put(data + "/Splash/.dotfolder/d", "d");
            first_start_setup(app);
            QVERIFY(!QFileInfo::exists(data + "/Splash"));
        } else if (scenario == "links in the splash cache") {
            // Links inside the Splash folder are removed without their targets being touched, for
            // a folder link as much as a file link.
            QDir().mkpath(data + "/Splash");
            QVERIFY(QFile::link(outside.path() + "/keep", data + "/Splash/folder-link"));
            QVERIFY(QFile::link(outside.path() + "/keep/precious.txt", data + "/Splash/file-link"));
            first_start_setup(app);
            QVERIFY(!QFileInfo::exists(data + "/Splash"));
            QCOMPARE(read(outside.path() + "/keep/precious.txt"), QByteArray("precious"));
        } else if (scenario == "splash cache is a link") {
            // When Splash itself is a link, the setup leaves no link there and the folder it
            // pointed to keeps its content.
            QVERIFY(QFile::link(outside.path() + "/keep", data + "/Splash"));
            first_start_setup(app);
            QVERIFY(!QFileInfo(data + "/Splash").isSymLink());
            QCOMPARE(read(outside.path() + "/keep/precious.txt"), QByteArray("precious"));
        }
    }

    void removeFolderRecursive()
    {
        QTemporaryDir dir;
        // A missing folder gives false. A folder holding a hidden subfolder is removed and gives
        // true.
        QVERIFY(!remove_folder_recursive(dir.path() + "/none"));
        put(dir.path() + "/f/.a/b", "b");
        QVERIFY(remove_folder_recursive(dir.path() + "/f"));
        QVERIFY(!QFileInfo::exists(dir.path() + "/f"));
    }
};

QTEST_MAIN(TestFirstStartSetup)
#include "test_first_start_setup.moc"
