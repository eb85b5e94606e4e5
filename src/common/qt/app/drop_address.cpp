/*
 * Finds the address of a dropped picture. source_page reads the page address a browser puts in a
 * Windows drag format. drop_picture_address takes the first img src of the drop's HTML, makes a
 * relative one absolute against that page, and otherwise falls back to the drop's first URL.
 */
#include "common/qt/app/drop_address.h"

#include <QByteArray>
#include <QMimeData>
#include <QRegularExpression>
#include <QString>

namespace
{
// The page a browser dragged the picture from, as a zero-terminated UTF-16 text.
QString source_page(QMimeData const& data)
{
    static QString const format = QStringLiteral("application/x-qt-windows-mime;value=\"msSourceUrl\"");
    if (!data.hasFormat(format))
        return QString();
    QByteArray const bytes = data.data(format);
    auto const* units = reinterpret_cast<ushort const*>(bytes.constData());
    // An odd last byte is dropped by the halving, and without a zero unit the whole data is taken.
    int const count = bytes.size() / 2;
    int length = 0;
    while (length < count && units[length] != 0)
        ++length;
    return QString::fromUtf16(units, length);
}
} // namespace

QUrl drop_picture_address(QMimeData const& data)
{
    QUrl address;
    QString const source = source_page(data);
    if (data.hasHtml()) {
        static QRegularExpression const img(QStringLiteral("<\\s*[iI][mM][gG]\\s[^>]*[sS][rR][cC]=['\"]([^'\"]*)"));
        QRegularExpressionMatch const match = img.match(data.html());
        if (match.hasMatch()) {
            QString const src = match.captured(1);
            if (src.contains(QLatin1String("://"))) {
                address = QUrl(src, QUrl::TolerantMode);
            } else if (!source.isEmpty()) {
                if (src.startsWith('/')) {
                    // The page's port stays: without it the address names another server.
                    QUrl const page(source, QUrl::TolerantMode);
                    QString const port = page.port() >= 0 ? ":" + QString::number(page.port()) : QString();
                    address = QUrl(page.scheme() + "://" + page.host() + port + src, QUrl::TolerantMode);
                } else {
                    address = QUrl(source + "/" + src, QUrl::TolerantMode);
                }
            }
        }
    }
    // Also reached when the HTML named a relative src but no source page came with the drop.
    if (address.isEmpty() && data.hasUrls() && !data.urls().isEmpty())
        address = data.urls().first();
    return address;
}
