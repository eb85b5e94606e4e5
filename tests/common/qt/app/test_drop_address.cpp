// Where a drop's picture is fetched from: the HTML's first img src, completed against the page the
// browser names, else the first URL.
#include "common/qt/app/drop_address.h"

#include <QMimeData>
#include <QtTest>

namespace
{
// The browser's source-page format: UTF-16, zero-terminated.
QByteArray utf16z(QString const& text)
{
    // The UTF-16 code units are copied raw, two bytes each in host byte order, followed by a
    // two-byte zero terminator.
    QByteArray bytes(reinterpret_cast<char const*>(text.utf16()), text.size() * 2);
    bytes.append('\0').append('\0');
    // Bytes after the terminator must be ignored, so they are added to show the page address ends
    // at the first zero.
    bytes.append("garbage after the end");
    return bytes;
}
} // namespace

class TestDropAddress : public QObject
{
    Q_OBJECT

private slots:
    // An absolute src wins over any URL. A rooted src keeps the page's scheme, host and port. A
    // relative src is joined under the page path as a directory, so gallery gives
    // gallery/img/a.png. With no page, a relative src gives way to the first URL or to an empty
    // result. Tag and attribute names match in any case, with either quote.
    void address_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absolute src") << "<p><img alt=x src=\"https://a.example/p.png\"></p>" << ""
                                      << QStringList{"https://b.example/other.png"} << "https://a.example/p.png";
        QTest::newRow("rooted src, page named") << "<IMG SRC='/img/a.png'>" << "https://example.org/gallery/page.html"
                                                << QStringList{} << "https://example.org/img/a.png";
        QTest::newRow("rooted src, page with a port") << "<img src=\"/a.png\">" << "http://127.0.0.1:8080/x/y.html"
                                                      << QStringList{} << "http://127.0.0.1:8080/a.png";
        QTest::newRow("relative src, page named") << "< img class=a src=\"img/a.png\">" << "https://example.org/gallery"
                                                  << QStringList{} << "https://example.org/gallery/img/a.png";
        QTest::newRow("relative src, no page: the URL") << "<img src=\"img/a.png\">" << ""
                                                        << QStringList{"https://b.example/u.png"}
                                                        << "https://b.example/u.png";
        QTest::newRow("relative src, nothing else") << "<img src=\"img/a.png\">" << "" << QStringList{} << "";
        QTest::newRow("no img element: the first URL") << "<a href=\"x\">link</a>" << "https://example.org"
                                                       << QStringList{"https://b.example/1.png", "https://b.example/2.png"}
                                                       << "https://b.example/1.png";
        QTest::newRow("first img of two") << "<img src=\"http://a/1.png\"><img src=\"http://a/2.png\">" << ""
                                          << QStringList{} << "http://a/1.png";
        // Without a blank after img the tag is not an img element, and with no URL the result is
        // empty.
        QTest::newRow("img without blank is no element") << "<imgsrc=\"http://a/1.png\">" << "" << QStringList{} << "";
        QTest::newRow("local file") << "" << "" << QStringList{"file:///tmp/Sunset.hlv"} << "file:///tmp/Sunset.hlv";
        QTest::newRow("nothing") << "" << "" << QStringList{} << "";
    }
    void address()
    {
        QFETCH(QString, html);
        QFETCH(QString, source);
        QFETCH(QStringList, urls);
        QFETCH(QString, expected);
        QMimeData data;
        // Only non-empty columns are set, so an empty string in a row means that format is absent
        // from the mime data, not present and empty.
        if (!html.isEmpty())
            data.setHtml(html);
        // The page address goes in the browser's source-URL format, encoded by utf16z.
        if (!source.isEmpty())
            data.setData("application/x-qt-windows-mime;value=\"msSourceUrl\"", utf16z(source));
        QList<QUrl> list;
        for (QString const& url : urls)
            list << QUrl(url);
        if (!list.isEmpty())
            data.setUrls(list);
        QCOMPARE(drop_picture_address(data).toString(), expected);
    }
};

QTEST_GUILESS_MAIN(TestDropAddress)
#include "test_drop_address.moc"
