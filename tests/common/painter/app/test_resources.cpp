// The program holds every picture, style sheet and default file that its code names: each resource
// file is registered at the start, and every ":/…" name written in the sources, style sheets and
// form files is one of its files.
#include "common/painter/app/resources.h"

#include <QDirIterator>
#include <QDomDocument>
#include <QFile>
#include <QImageReader>
#include <QMovie>
#include <QRegularExpression>
#include <QtTest>

namespace
{
QString source_path(QString const& relative)
{
    return QStringLiteral(HALVANE_SOURCE_DIR "/") + relative;
}

QString read_text(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The files of the repository's folder, relative to the repository, whose names match the filters.
QStringList repository_files(QString const& folder, QStringList const& filters)
{
    QStringList files;
    QDirIterator it(source_path(folder), filters, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(source_path(QString()).size());
    files.sort();
    return files;
}

// What is wrong with a resource: empty when it is there and, for a picture, readable.
QString resource_fault(QString const& name)
{
    if (!QFile::exists(name))
        return name + " is not in the program";
    if (QRegularExpression(QStringLiteral("\\.(png|gif|jpg|bmp)$")).match(name).hasMatch()) {
        QImageReader reader(name);
        if (reader.read().isNull())
            return name + " is no picture: " + reader.errorString();
    }
    if (name.endsWith(QLatin1String(".gif")) && QMovie(name).frameCount() < 2)
        return name + " does not move";
    return QString();
}
} // namespace

class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { init_resources(); }

    // Each file that a resource file lists is in the program: a resource file left out of the
    // registration loses all of its files.
    void everyResourceFileRegistered_data()
    {
        QTest::addColumn<QString>("qrc");
        const QStringList files = repository_files("resources", {"*.qrc"});
        QVERIFY(!files.isEmpty());
        for (QString const& file : files)
            QTest::newRow(qPrintable(file)) << file;
    }
    void everyResourceFileRegistered()
    {
        QFETCH(QString, qrc);
        QDomDocument document;
        QVERIFY2(document.setContent(read_text(source_path(qrc))), qPrintable(qrc));
        QStringList faults;
        const QDomNodeList groups = document.elementsByTagName("qresource");
        for (int g = 0; g < groups.count(); ++g) {
            QString prefix = groups.at(g).toElement().attribute("prefix", "/");
            if (!prefix.endsWith('/'))
                prefix += '/';
            const QDomNodeList files = groups.at(g).toElement().elementsByTagName("file");
            QVERIFY(files.count() > 0);
            for (int f = 0; f < files.count(); ++f) {
                const QDomElement file = files.at(f).toElement();
                const QString name = ":" + prefix + file.attribute("alias", file.text());
                const QString fault = resource_fault(name);
                if (!fault.isEmpty())
                    faults << fault;
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
    }

    // Every resource that the code, the style sheets and the forms name is in the program. A name
    // is written whole where it is used: one put together at run time could not be checked here.
    void namedResourcesExist_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("names");
        QStringList files = repository_files("src", {"*.cpp", "*.h", "*.ui"});
        files << repository_files("resources", {"*.qss"});
        QVERIFY(!files.isEmpty());
        for (QString const& file : files) {
            const QStringList names = named_resources(file);
            if (!names.isEmpty())
                QTest::newRow(qPrintable(file)) << file << names;
        }
    }
    void namedResourcesExist()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, names);
        // The colour drags carry this name but show the platform's own drag picture: nothing is
        // drawn under it.
        const QStringList absent{":/images/drag.png"};
        QStringList faults;
        for (QString const& name : names) {
            if (name.contains('%') || name.endsWith('+'))
                faults << name + " is put together at run time: write the whole name where it is used";
            else if (!absent.contains(name))
                if (const QString fault = resource_fault(name); !fault.isEmpty())
                    faults << fault;
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
    }

private:
    // The resource names a file holds: a quoted name in code, url(…) in a style sheet, an
    // element's text in a form. A quoted name that "+" or ".arg" completes at run time ends in "+";
    // other quoted texts without an extension (":memory:") are no resource names.
    static QStringList named_resources(QString const& file)
    {
        static const QRegularExpression quoted(
            QStringLiteral("\"(?:qrc)?:/?([A-Za-z0-9_][^\"\\n]*)\"(\\)?\\s*(?:\\+|\\.arg\\b))?"));
        static const QRegularExpression url(QStringLiteral("url\\(\\s*[\"']?(?:qrc)?:/?([^)\"'\\s]+)"));
        static const QRegularExpression element(QStringLiteral(">(?:qrc)?:/?([^<]+)<"));
        static const QRegularExpression extension(QStringLiteral("\\.[A-Za-z0-9]+$"));
        const QRegularExpression& named = file.endsWith(".qss")  ? url
                                          : file.endsWith(".ui") ? element
                                                                 : quoted;
        QStringList names;
        for (auto it = named.globalMatch(read_text(source_path(file))); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            const QString name = ":/" + match.captured(1);
            if (!match.captured(2).isEmpty())
                names << name + "+";
            else if (extension.match(name).hasMatch() || name.contains('%'))
                names << name;
        }
        return names;
    }
};

QTEST_MAIN(TestResources)
#include "test_resources.moc"
