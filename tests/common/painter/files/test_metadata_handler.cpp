/*
 * Tests MetadataHandler's reading and writing of PNG and JPEG comments on real files in a
 * temporary directory. initTestCase saves one generated picture in each format and keeps its
 * bytes. init then copies those bytes to files named after the running test, so every test starts
 * from the same untouched file. Each read or write goes through a DupStream, and the tests compare
 * the whole file byte for byte with a layout built by the chunk and segment helpers below.
 * Damaged, oversized and foreign files must make reads and writes fail and leave the file as it
 * was; decoding with Qt's readers shows the picture survives.
 */
#include "common/painter/files/metadata_handler.h"
#include "support/file_bytes.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <cstdio>
#include <unistd.h>

namespace
{

// The closing chunk the saved PNG must end with. The expected layouts splice the comment chunk in
// right before it, using its size of twelve bytes to find where it starts.
const QByteArray kIendChunk = QByteArray::fromHex("0000000049454e44ae426082");

// Opens a stream the way the preset and gradient code does: a duplicate of an open QFile's
// descriptor, so a truncation must work through the shared file.
class DupStream
{
public:
    // Get() stays null if the open, the dup or the fdopen fails. Callers check it before handing
    // the stream to the handler.
    DupStream(QString const& path, bool write)
        : mFile(path)
    {
        if (!mFile.open(write ? QIODevice::ReadWrite : QIODevice::ReadOnly))
            return;
        // The duplicate descriptor shares the file offset and the open file with mFile, so a
        // truncation through the stream shrinks the same file QFile opened.
        int const fd = dup(mFile.handle());
        if (fd < 0)
            return;
        mpStream = fdopen(fd, write ? "r+b" : "rb");
        // fdopen did not take ownership of the duplicate, so it is closed here to avoid leaking
        // it.
        if (!mpStream)
            close(fd);
    }
    ~DupStream() { Close(); }
    // Closes the stdio stream before the QFile, so buffered writes are flushed while the file is
    // still open. The result reflects only fclose, which is where a late write error would
    // surface. Calling it twice is harmless because the pointer is cleared.
    bool Close()
    {
        bool ok = true;
        if (mpStream)
            ok = fclose(mpStream) == 0;
        mpStream = nullptr;
        mFile.close();
        return ok;
    }
    FILE* Get() const { return mpStream; }

private:
    QFile mFile;
    FILE* mpStream = nullptr;
};

// Close() comes first in the return expression, so the stream is always flushed and closed even
// when the write failed. A failed flush also turns a reported success into false.
bool WritePngComment(QString const& path, QByteArray const& text)
{
    DupStream s(path, true);
    if (!s.Get())
        return false;
    MetadataHandler h;
    bool const ok = h.WriteComment(s.Get(), text.constData());
    return s.Close() && ok;
}

bool WriteJpegComment(QString const& path, QByteArray const& text)
{
    DupStream s(path, true);
    if (!s.Get())
        return false;
    MetadataHandler h;
    bool const ok = h.WriteJpegComment(s.Get(), text.constData());
    return s.Close() && ok;
}

// Returns the comment, or a null array when the read fails.
QByteArray ReadPngComment(QString const& path)
{
    // A stream that failed to open gives null from Get(), which skips the read and yields a null
    // array, the same result as a failed read.
    DupStream s(path, false);
    MetadataHandler h;
    if (!s.Get() || !h.ReadComment(s.Get()))
        return QByteArray();
    return QByteArray(h.mpComment, int(qstrlen(h.mpComment))); // empty, not null, for an empty text
}

QByteArray ReadJpegCommentOf(QString const& path)
{
    DupStream s(path, false);
    MetadataHandler h;
    if (!s.Get() || !h.ReadJpegComment(s.Get()))
        return QByteArray();
    return QByteArray(h.mpComment, int(qstrlen(h.mpComment)));
}

// Channel values stay in range: x * 10 reaches at most 230 and y * 15 at most 225. Alpha is fixed
// at 255, so a PNG round trip must give back exactly these pixels.
QImage TestPicture()
{
    QImage img(24, 16, QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgba(x * 10, y * 15, 128, 255));
    return img;
}

// Repeats the alphabet, so Text(3) is "ABC" and Text(28) ends in "AB". Long texts still differ
// from one position to the next.
QByteArray Text(int size)
{
    QByteArray t;
    for (int i = 0; i < size; ++i)
        t.append(char('A' + i % 26));
    return t;
}

QByteArray BigEndian32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

// A whole PNG chunk: length, type, data and CRC.
QByteArray PngChunk(QByteArray const& type, QByteArray const& data)
{
    QByteArray const body = type + data;
    auto const* p = reinterpret_cast<const unsigned char*>(body.constData());
    return BigEndian32(quint32(data.size())) + body +
           BigEndian32(MetadataHandler::Crc32(p, size_t(body.size())));
}

QByteArray PngCommentChunk(QByteArray const& text)
{
    return PngChunk("tEXt", QByteArray("Comment") + '\0' + text);
}

// Where the chunks of a well-formed PNG start.
QList<int> PngChunkStarts(QByteArray const& png)
{
    QList<int> starts;
    for (int pos = 8; pos + 8 <= png.size(); pos += 12 + int(qFromBigEndian<quint32>(png.constData() + pos)))
        starts.append(pos);
    return starts;
}

// Where the segments of a well-formed JPEG start, up to its first scan header.
QList<int> JpegSegmentStarts(QByteArray const& jpg)
{
    QList<int> starts;
    // Starts after the 2-byte SOI, and each step adds the two marker bytes plus the segment
    // length, which counts its own two bytes. For the saved JPEG, the first segment at 2 with
    // length 16 puts the next one at 20, the offset where the tests expect the comment.
    for (int pos = 2; pos + 4 <= jpg.size(); pos += 2 + qFromBigEndian<quint16>(jpg.constData() + pos + 2)) {
        starts.append(pos);
        if (uchar(jpg[pos + 1]) == 0xDA)
            break;
    }
    return starts;
}

QByteArray JpegCommentSegment(QByteArray const& text)
{
    // The length is the text plus its own two bytes, written as a zero high byte and one low byte,
    // so only texts up to 253 bytes fit. "hello" gives length 7, as in jpegSegmentBytes.
    return QByteArray::fromHex("fffe00") + char(text.size() + 2) + text;
}

// The byte array is taken by value, so each helper returns a changed copy and leaves the good file
// for the next row.
QByteArray WithBigEndian32(QByteArray bytes, int at, quint32 v)
{
    return bytes.replace(at, 4, BigEndian32(v));
}

QByteArray WithBigEndian16(QByteArray bytes, int at, quint16 v)
{
    bytes[at] = char(v >> 8);
    bytes[at + 1] = char(v);
    return bytes;
}

QByteArray WithByte(QByteArray bytes, int at, int v)
{
    bytes[at] = char(v);
    return bytes;
}

} // namespace

class TestMetadataHandler : public QObject
{
    Q_OBJECT

    QTemporaryDir mDir;
    // Per-test copies named after the current test function. Every test writes into these, never
    // into the source files.
    QString mPng;
    QString mJpg;
    // Bytes of the pictures as Qt saved them, used as the baseline for every expected layout.
    QByteArray mPngBytes;
    QByteArray mJpgBytes;

private slots:
    void initTestCase()
    {
        QVERIFY(mDir.isValid());
        QString const png = mDir.filePath("source.png");
        QString const jpg = mDir.filePath("source.jpg");
        QVERIFY(TestPicture().save(png, "PNG"));
        QVERIFY(TestPicture().save(jpg, "JPG"));
        mPngBytes = ReadFileBytes(png);
        mJpgBytes = ReadFileBytes(jpg);
        // Ensures the saved PNG ends with the closing chunk and carries no comment yet, so every
        // size formula can add exactly one comment chunk to the baseline.
        QVERIFY(mPngBytes.endsWith(kIendChunk));
        QVERIFY(!mPngBytes.contains("tEXtComment"));
        // The JPEG operations expect SOI and a 16-byte JFIF header.
        QVERIFY(mJpgBytes.startsWith(QByteArray::fromHex("ffd8ffe00010")));
    }

    // Runs before each test function, and for data-driven tests before each row, so a write by one
    // row never leaks into the next.
    void init()
    {
        mPng = mDir.filePath(QString("%1.png").arg(QTest::currentTestFunction()));
        mJpg = mDir.filePath(QString("%1.jpg").arg(QTest::currentTestFunction()));
        QVERIFY(WriteFileBytes(mPng, mPngBytes));
        QVERIFY(WriteFileBytes(mJpg, mJpgBytes));
    }

    void pngChunkBytes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("chunk");
        // The data is "Comment", a zero byte and "abc", 11 bytes, hence length 0x0b. For the empty
        // text only the keyword and separator remain, giving length 8.
        QTest::newRow("abc") << QByteArray("abc")
                             << QByteArray::fromHex("0000000b") + "tEXtComment" + QByteArray(1, '\0') +
                                    "abc" + QByteArray::fromHex("4eef5b1e");
        QTest::newRow("empty") << QByteArray("")
                               << QByteArray::fromHex("00000008") + "tEXtComment" + QByteArray(1, '\0') +
                                      QByteArray::fromHex("f6cc96bf");
    }
    void pngChunkBytes()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, chunk);
        QVERIFY(WritePngComment(mPng, text));
        // The comment chunk must sit directly before the closing chunk, with every earlier byte
        // unchanged.
        QByteArray const expected = mPngBytes.left(mPngBytes.size() - kIendChunk.size()) + chunk + kIendChunk;
        QCOMPARE(ReadFileBytes(mPng).toHex(), expected.toHex());
        QCOMPARE(ReadPngComment(mPng), text);
    }

    // Texts beyond one length byte take the full four-byte length; a PNG decoder checks the CRC.
    void pngRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("preset record") << QByteArray("V|150|C|255|0|10|P|100|S|2|BRU|A|1|END");
        QTest::newRow("utf-8") << QString::fromUtf8("Pinsel \xc3\xa4\xc3\xb6 \xe2\x82\xac").toUtf8();
        // 247 bytes of text make 255 bytes of chunk data and 248 make 256, so this pair crosses
        // from one significant length byte to two. 70000 bytes make the data larger than 16 bits
        // can hold.
        QTest::newRow("247 bytes") << Text(247);
        QTest::newRow("248 bytes") << Text(248);
        QTest::newRow("300 bytes") << Text(300);
        QTest::newRow("70000 bytes") << Text(70000);
    }
    void pngRoundTrip()
    {
        QFETCH(QByteArray, text);
        QVERIFY(WritePngComment(mPng, text));
        QByteArray const bytes = ReadFileBytes(mPng);
        // Exactly one chunk of text size + 20 bytes was added, and nothing else grew.
        QCOMPARE(bytes.size(), mPngBytes.size() + text.size() + 20);
        QVERIFY(bytes.endsWith(kIendChunk));
        QCOMPARE(ReadPngComment(mPng), text);

        // tEXt is Latin-1 to a PNG decoder; it drops an ancillary chunk whose CRC does not match.
        QImageReader reader(mPng);
        QImage const img = reader.read();
        QVERIFY2(!img.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(img.text("Comment"), QString::fromLatin1(text));
        // The pixel data must come through the rewrite unchanged; only chunks were added.
        QCOMPARE(img.convertToFormat(QImage::Format_ARGB32), TestPicture());
    }

    void pngRewriteKeepsOneComment_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::newRow("shorter") << Text(200) << QByteArray("short");
        QTest::newRow("longer") << QByteArray("short") << Text(400);
        // Going from a 1000-byte text to an empty one shrinks the file by 1000 bytes, so the
        // writer has to truncate through the duplicated descriptor.
        QTest::newRow("long to empty") << Text(1000) << QByteArray("");
        QTest::newRow("same length") << QByteArray("one") << QByteArray("two");
    }
    void pngRewriteKeepsOneComment()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QVERIFY(WritePngComment(mPng, first));
        QVERIFY(WritePngComment(mPng, second));
        QByteArray const bytes = ReadFileBytes(mPng);
        QCOMPARE(bytes.count("tEXtComment"), 1);
        // Nothing of the longer old content may stay behind IEND.
        QVERIFY(bytes.endsWith(kIendChunk));
        // The expected size holds only if the first comment chunk was removed, not left beside or
        // behind the new one.
        QCOMPARE(bytes.size(), mPngBytes.size() + second.size() + 20);
        QCOMPARE(ReadPngComment(mPng), second);
        QVERIFY(!QImage(mPng).isNull());
    }

    // A comment chunk from elsewhere, ahead of the image data: a rewrite replaces only that chunk.
    void pngRewriteKeepsFollowingChunks()
    {
        QVERIFY(WritePngComment(mPng, "old text"));
        QByteArray const withComment = ReadFileBytes(mPng);
        // The length field lies 4 bytes before the chunk type.
        int const chunkStart = withComment.indexOf("tEXtComment") - 4;
        // "old text" is 8 bytes, so the whole chunk is 8 + 20 bytes.
        QByteArray const chunk = withComment.mid(chunkStart, 8 + 20);
        int const idatStart = mPngBytes.indexOf("IDAT") - 4;
        // Moves the comment chunk ahead of the first IDAT chunk, so the rewrite has to find it in
        // the middle of the file instead of before the closing chunk.
        QByteArray const early = mPngBytes.left(idatStart) + chunk + mPngBytes.mid(idatStart);
        QVERIFY(WriteFileBytes(mPng, early));
        QCOMPARE(ReadPngComment(mPng), QByteArray("old text"));

        QVERIFY(WritePngComment(mPng, "new"));
        QByteArray const bytes = ReadFileBytes(mPng);
        QCOMPARE(bytes.count("tEXtComment"), 1);
        QCOMPARE(bytes.count("IDAT"), mPngBytes.count("IDAT"));
        // The old 28-byte chunk is gone and one 23-byte chunk for "new" replaces it.
        QCOMPARE(bytes.size(), mPngBytes.size() + 3 + 20);
        QCOMPARE(ReadPngComment(mPng), QByteArray("new"));
        QCOMPARE(QImage(mPng).convertToFormat(QImage::Format_ARGB32), TestPicture());
    }

    void pngReadWithoutCommentFailsAndKeepsBuffer()
    {
        QString const other = mDir.filePath("with_comment.png");
        QVERIFY(WriteFileBytes(other, mPngBytes));
        QVERIFY(WritePngComment(other, "kept"));

        // A fresh handler holds an empty comment, not a null pointer.
        MetadataHandler h;
        QCOMPARE(QByteArray(h.mpComment), QByteArray(""));
        {
            DupStream s(other, false);
            // The inner scope closes this stream before the second file is opened.
            QVERIFY(h.ReadComment(s.Get()));
        }
        DupStream s(mPng, false);
        // mPng has no comment, so the read fails, and the test shows a failed read leaves the
        // previously read text in mpComment.
        QVERIFY(!h.ReadComment(s.Get()));
        QCOMPARE(QByteArray(h.mpComment), QByteArray("kept"));
    }

    // Damaged length fields read as failures, never as text from beyond the file.
    void pngDamagedCommentFails_data()
    {
        QTest::addColumn<QByteArray>("lengthField");
        // The keyword and its separator alone take 8 bytes, so 7 cannot hold them.
        QTest::newRow("below keyword size") << QByteArray::fromHex("00000007");
        QTest::newRow("past the end") << QByteArray::fromHex("00000fff");
        QTest::newRow("huge") << QByteArray::fromHex("ffffffff");
    }
    void pngDamagedCommentFails()
    {
        QFETCH(QByteArray, lengthField);
        QVERIFY(WritePngComment(mPng, "abc"));
        QByteArray bytes = ReadFileBytes(mPng);
        int const lengthAt = bytes.indexOf("tEXtComment") - 4;
        bytes.replace(lengthAt, 4, lengthField);
        QVERIFY(WriteFileBytes(mPng, bytes));
        QVERIFY(ReadPngComment(mPng).isNull());
        // The writer must refuse the same damaged file the reader refused, and the following
        // comparison shows not a byte was changed.
        QVERIFY(!WritePngComment(mPng, "x"));
        QCOMPARE(ReadFileBytes(mPng), bytes);
    }

    // Bytes that look like chunk types or like the comment inside another chunk are that chunk's
    // data: the comment goes right before the real IEND and every other chunk stays intact.
    void pngOtherChunksAreKept_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("value");
        // Offset of the first IDAT chunk, found as 4 bytes before its type. The lambda inserts
        // extra chunks there, ahead of the image data.
        int const idat = mPngBytes.indexOf("IDAT") - 4;
        auto withChunk = [&](QByteArray const& chunk) {
            return mPngBytes.left(idat) + chunk + mPngBytes.mid(idat);
        };
        auto textChunk = [](QByteArray const& keyword, QByteArray const& value) {
            return PngChunk("tEXt", keyword + '\0' + value);
        };
        QTest::newRow("IEND in a text") << withChunk(textChunk("Title", "IEND")) << "Title"
                                        << "IEND";
        QTest::newRow("comment tag in a text") << withChunk(textChunk("Title", "tEXtComment")) << "Title"
                                               << "tEXtComment";
        QTest::newRow("keyword Commentary")
            << withChunk(textChunk("Commentary", "not the comment")) << "Commentary"
            << "not the comment";
        QTest::newRow("whole chunks in private data")
            << withChunk(PngChunk("prVt", PngCommentChunk("fake") + kIendChunk)) << ""
            << "";
        // Text after the closing chunk. The comment still has to go before the real closing chunk,
        // and the trailing text has to stay after it.
        QTest::newRow("bytes after IEND") << mPngBytes + "trailing IEND"
                                          << ""
                                          << "";
    }
    void pngOtherChunksAreKept()
    {
        QFETCH(QByteArray, source);
        QFETCH(QString, keyword);
        QFETCH(QString, value);
        QVERIFY(WriteFileBytes(mPng, source));
        // None of these sources has a real comment chunk, so the read fails rather than returning
        // the look-alike.
        QVERIFY(ReadPngComment(mPng).isNull());

        // In every row the last copy of the closing chunk is the real one, because look-alikes sit
        // only inside earlier chunks or after it as plain text.
        int const iend = source.lastIndexOf(kIendChunk);
        // The second pass must replace the first comment, giving the same layout as if only the
        // second text had ever been written.
        for (QByteArray const& text : {QByteArray("V|150|first"), QByteArray("second")}) {
            QVERIFY(WritePngComment(mPng, text));
            QCOMPARE(ReadFileBytes(mPng).toHex(),
                     (source.left(iend) + PngCommentChunk(text) + source.mid(iend)).toHex());
            QCOMPARE(ReadPngComment(mPng), text);

            QImageReader reader(mPng);
            QImage const img = reader.read();
            QVERIFY2(!img.isNull(), qPrintable(reader.errorString()));
            QCOMPARE(img.text("Comment"), QString::fromLatin1(text));
            // Rows with an empty keyword carry no extra text chunk to check.
            if (!keyword.isEmpty())
                QCOMPARE(img.text(keyword), value);
            QCOMPARE(img.convertToFormat(QImage::Format_ARGB32), TestPicture());
        }
    }

    // Chunks that do not add up: nothing is read, nothing is written.
    void pngDamagedStructureIsRefused_data()
    {
        QTest::addColumn<QByteArray>("damaged");
        QByteArray const good =
            mPngBytes.left(mPngBytes.size() - kIendChunk.size()) + PngCommentChunk("abc") + kIendChunk;
        QTest::newRow("cut in the signature") << good.left(5);
        QTest::newRow("signature only") << good.left(8);
        QTest::newRow("signature damaged") << WithByte(good, 1, 'p');
        // Every chunk of the good file, the comment included, gets its own set of damaged rows.
        // The row name joins type, damage and offset so each row can be told apart.
        for (int const start : PngChunkStarts(good)) {
            QByteArray const type = good.mid(start + 4, 4);
            quint32 const length = qFromBigEndian<quint32>(good.constData() + start);
            auto row = [&](QString const& what) -> QTestData& {
                return QTest::newRow(qPrintable(QString("%1 %2 at %3").arg(type, what).arg(start)));
            };
            for (int const bit : {0, 2, 5, 13, 22})
                row(QString("length bit %1").arg(bit)) << WithBigEndian32(good, start, length ^ (1u << bit));
            row("length 2^31") << WithBigEndian32(good, start, 0x80000000u);
            row("length 2^32-1") << WithBigEndian32(good, start, 0xFFFFFFFFu);
            // XOR with 0x40 moves any ASCII letter out of both letter ranges, so the type is no
            // longer four letters.
            row("type not letters") << WithByte(good, start + 4, good[start + 4] ^ 0x40);
            // Six bytes leave the length complete but only half of the type.
            row("cut in the header") << good.left(start + 6);
            // Drops just the last CRC byte of this chunk, along with everything after it.
            row("cut in the CRC") << good.left(start + 12 + int(length) - 1);
        }
    }
    void pngDamagedStructureIsRefused()
    {
        QFETCH(QByteArray, damaged);
        QVERIFY(WriteFileBytes(mPng, damaged));
        QVERIFY(ReadPngComment(mPng).isNull());
        QVERIFY(!WritePngComment(mPng, "new"));
        QCOMPARE(ReadFileBytes(mPng), damaged);
    }

    // The whole file is read: one larger than a picture that carries settings is refused before a
    // byte of it is read, and left as it is (sparse here, so it costs no disk).
    void oversizedFilesAreRefused_data()
    {
        QTest::addColumn<qint64>("size");
        // A file exactly at the limit must still be read. One byte more, or far more, must be
        // refused.
        QTest::newRow("at the limit") << qint64(MetadataHandler::kMaxFileBytes);
        QTest::newRow("a byte beyond") << qint64(MetadataHandler::kMaxFileBytes + 1);
        QTest::newRow("a hundred gigabytes") << (qint64(100) << 30);
    }
    void oversizedFilesAreRefused()
    {
        QFETCH(qint64, size);
        QVERIFY(WritePngComment(mPng, "abc"));
        {
            // Zero bytes after IEND, which the walk leaves alone.
            QFile f(mPng);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // resize pads with zeros, which on most file systems are not stored, so even the 100
            // GiB row takes no real disk space.
            QVERIFY(f.resize(size));
        }
        bool const fits = size <= MetadataHandler::kMaxFileBytes;
        QCOMPARE(ReadPngComment(mPng), fits ? QByteArray("abc") : QByteArray());
        // Only the refusal path checks the writer; a fitting file is not written to again.
        if (fits)
            return;
        QVERIFY(!WritePngComment(mPng, "new"));
        // The refused write must leave the size alone, so no truncation happened.
        QCOMPARE(QFileInfo(mPng).size(), size);
    }

    void pngWithoutIendIsRefused()
    {
        // The file keeps all image chunks but ends without the closing chunk.
        QByteArray const cut = mPngBytes.left(mPngBytes.size() - kIendChunk.size());
        QVERIFY(WriteFileBytes(mPng, cut));
        QVERIFY(!WritePngComment(mPng, "abc"));
        QCOMPARE(ReadFileBytes(mPng), cut);
    }

    // Files that are no picture of the expected kind are left alone and every operation fails.
    void otherFilesFailCleanly_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("just some text, no picture at all\n");
        QTest::newRow("text naming chunks")
            << QByteArray("0123456789 IEND tEXtComment IEND and more text here");
    }
    void otherFilesFailCleanly()
    {
        QFETCH(QByteArray, content);
        // One shared path, rewritten with this row's content before each operation.
        QString const path = mDir.filePath("other.bin");
        QVERIFY(WriteFileBytes(path, content));
        QVERIFY(ReadPngComment(path).isNull());
        // Each file must also fail the JPEG reader, not only the PNG one.
        QVERIFY(ReadJpegCommentOf(path).isNull());
        QVERIFY(!WritePngComment(path, "abc"));
        QVERIFY(!WriteJpegComment(path, "abc"));
        QCOMPARE(ReadFileBytes(path), content);
    }

    void wrongKindIsLeftAlone()
    {
        // A JPEG handed to the PNG writer (or the other way round) must not be altered.
        QVERIFY(!WritePngComment(mJpg, "abc"));
        QCOMPARE(ReadFileBytes(mJpg), mJpgBytes);
        QVERIFY(!WriteJpegComment(mPng, "abc"));
        QCOMPARE(ReadFileBytes(mPng), mPngBytes);
    }

    void nullStreamAndTextFail()
    {
        MetadataHandler h;
        QVERIFY(!h.ReadComment(nullptr));
        QVERIFY(!h.ReadJpegComment(nullptr));
        QVERIFY(!h.WriteComment(nullptr, "abc"));
        QVERIFY(!h.WriteJpegComment(nullptr, "abc"));
        DupStream s(mPng, true);
        // The stream is real and writable, so only the null text can cause these failures.
        QVERIFY(!h.WriteComment(s.Get(), nullptr));
        QVERIFY(!h.WriteJpegComment(s.Get(), nullptr));
    }

    void jpegWithoutCommentReadsEmpty()
    {
        // Unlike the PNG reader, the JPEG reader succeeds on a file without a comment and returns
        // empty text instead of null.
        QCOMPARE(ReadJpegCommentOf(mJpg), QByteArray(""));
        QVERIFY(!ReadJpegCommentOf(mJpg).isNull());
    }

    void jpegSegmentBytes()
    {
        QVERIFY(WriteJpegComment(mJpg, "hello"));
        // The 7-byte comment segment, 5 text bytes plus 2 length bytes, goes right after the first
        // header segment at offset 20, and the rest of the file follows unchanged.
        QByteArray const expected =
            mJpgBytes.left(20) + QByteArray::fromHex("fffe0007") + "hello" + mJpgBytes.mid(20);
        QCOMPARE(ReadFileBytes(mJpg).toHex(), expected.toHex());
        QCOMPARE(ReadJpegCommentOf(mJpg), QByteArray("hello"));
        QImageReader reader(mJpg);
        QVERIFY(!reader.read().isNull());
    }

    void jpegRewrite_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::newRow("shorter") << Text(200) << QByteArray("short");
        // 253 bytes is the longest text whose length, 255, fits in the single byte
        // JpegCommentSegment writes.
        QTest::newRow("longer") << QByteArray("short") << Text(253);
        QTest::newRow("to empty") << QByteArray("abc") << QByteArray("");
    }
    void jpegRewrite()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QVERIFY(WriteJpegComment(mJpg, first));
        QVERIFY(WriteJpegComment(mJpg, second));
        QByteArray const bytes = ReadFileBytes(mJpg);
        // One segment of text size + 4 bytes replaced the first comment, and nothing of the old
        // one remains.
        QCOMPARE(bytes.size(), mJpgBytes.size() + second.size() + 4);
        // Everything after the new segment must be the untouched rest of the source.
        QCOMPARE(bytes.mid(20 + 4 + second.size()), mJpgBytes.mid(20));
        QCOMPARE(ReadJpegCommentOf(mJpg), second);
        QVERIFY(!QImage(mJpg).isNull());
    }

    void jpegTooLongIsRefused()
    {
        // 254 bytes would need a length of 256, one more than the previous row allows.
        QVERIFY(!WriteJpegComment(mJpg, Text(254)));
        QCOMPARE(ReadFileBytes(mJpg), mJpgBytes);
    }

    void jpegDamagedSegmentFails()
    {
        QVERIFY(WriteJpegComment(mJpg, "abc"));
        QByteArray bytes = ReadFileBytes(mJpg);
        // Offset 20 holds the comment's marker and 22 to 23 its length. With the high byte zero
        // for "abc", this sets the length to 1, below the two bytes the length field itself takes.
        bytes[23] = char(1); // shorter than the length field itself
        QVERIFY(WriteFileBytes(mJpg, bytes));
        QVERIFY(ReadJpegCommentOf(mJpg).isNull());
        QVERIFY(!WriteJpegComment(mJpg, "x"));
        QCOMPARE(ReadFileBytes(mJpg), bytes);
    }

    // Layouts the segment walk must follow: several scans, fill bytes, data after EOI and
    // marker look-alikes inside a segment.
    void jpegValidLayouts_data()
    {
        QTest::addColumn<QByteArray>("source");
        QList<int> const starts = JpegSegmentStarts(mJpgBytes);
        // A third segment must exist to insert the extra bytes before it.
        QVERIFY(starts.size() > 3);
        int const third = starts[2];
        QTest::newRow("baseline") << mJpgBytes;

        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpg");
        writer.setProgressiveScanWrite(true);
        QVERIFY(writer.write(TestPicture()));
        // The check on scan markers shows the progressive file really has several scans for the
        // walk to cross.
        QVERIFY(buffer.data().count("\xFF\xDA") > 1);
        QTest::newRow("progressive") << buffer.data();

        QTest::newRow("fill bytes before a marker")
            << mJpgBytes.left(third) + "\xFF\xFF" + mJpgBytes.mid(third);
        QTest::newRow("bytes after EOI") << mJpgBytes + "\xFF\xFE trailing";
        // The comment is placed at the third segment, not at offset 20. The empty read in
        // jpegValidLayouts shows that only a comment right after the first header segment counts.
        QTest::newRow("marker look-alikes in a later comment")
            << mJpgBytes.left(third) + JpegCommentSegment(QByteArray::fromHex("ffd9ffda0002fffe")) +
                   mJpgBytes.mid(third);
    }
    void jpegValidLayouts()
    {
        QFETCH(QByteArray, source);
        QVERIFY(WriteFileBytes(mJpg, source));
        QCOMPARE(ReadJpegCommentOf(mJpg), QByteArray(""));
        QVERIFY(!ReadJpegCommentOf(mJpg).isNull());
        // JPEG decoding is lossy, so the rewritten file is compared with the decoded source and
        // not with TestPicture.
        QImage const picture = QImage::fromData(source, "JPG");
        QVERIFY(!picture.isNull());

        // The first text holds bytes that look like markers. Reading it back shows the reader
        // follows the segment length instead of scanning the text for markers.
        for (QByteArray const& text : {QByteArray("V|150 \xFF\xD9\xFF\xDA\xFF\xFE"), QByteArray("second")}) {
            QVERIFY(WriteJpegComment(mJpg, text));
            QCOMPARE(ReadFileBytes(mJpg).toHex(),
                     (source.left(20) + JpegCommentSegment(text) + source.mid(20)).toHex());
            QCOMPARE(ReadJpegCommentOf(mJpg), text);
            QCOMPARE(QImage(mJpg, "JPG"), picture);
        }
    }

    // Segments that do not add up, among them a comment whose length ends inside the next
    // segment: nothing is read, nothing is written.
    void jpegDamagedStructureIsRefused_data()
    {
        QTest::addColumn<QByteArray>("damaged");
        // The comment "abcdefg" at offset 20 has length 9. It takes part in the damaged rows like
        // any other segment.
        QByteArray const good = mJpgBytes.left(20) + JpegCommentSegment("abcdefg") + mJpgBytes.mid(20);
        QList<int> const starts = JpegSegmentStarts(good);
        for (int const start : starts) {
            QString const marker = good.mid(start, 2).toHex();
            quint16 const length = qFromBigEndian<quint16>(good.constData() + start + 2);
            auto row = [&](QString const& what) -> QTestData& {
                return QTest::newRow(qPrintable(QString("%1 %2 at %3").arg(marker, what).arg(start)));
            };
            for (int const bit : {0, 1, 3, 9, 15})
                row(QString("length bit %1").arg(bit))
                    << WithBigEndian16(good, start + 2, quint16(length ^ (1u << bit)));
            row("length 1") << WithBigEndian16(good, start + 2, 1);
            row("length 0xffff") << WithBigEndian16(good, start + 2, 0xFFFF);
            row("marker lost") << WithByte(good, start, 0x00);
            // Three bytes leave the marker whole but only one byte of the length.
            row("cut in the header") << good.left(start + 3);
        }
        QTest::newRow("comment running into the next segment")
            << WithBigEndian16(good, 22, quint16(qFromBigEndian<quint16>(good.constData() + 22) + 3));
        // The walk stops at the scan header, so the last start is that segment. This is the offset
        // where its scan data begins.
        int const scan = starts.last() + 2 + qFromBigEndian<quint16>(good.constData() + starts.last() + 2);
        // Cuts halfway between the start of the scan data and the end of the file.
        QTest::newRow("cut in the scan data") << good.left((scan + good.size()) / 2);
        // These rows expect the good file to end with a 2-byte EOI.
        QTest::newRow("cut before EOI") << good.left(good.size() - 2);
        QTest::newRow("cut in EOI") << good.left(good.size() - 1);
        QTest::newRow("EOI lost") << WithByte(good, good.size() - 1, 0x00);
    }
    void jpegDamagedStructureIsRefused()
    {
        QFETCH(QByteArray, damaged);
        QVERIFY(WriteFileBytes(mJpg, damaged));
        QVERIFY(ReadJpegCommentOf(mJpg).isNull());
        QVERIFY(!WriteJpegComment(mJpg, "new"));
        QCOMPARE(ReadFileBytes(mJpg), damaged);
    }

    void findBytes_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("pattern");
        QTest::addColumn<int>("expected");
        QTest::newRow("middle") << QByteArray("xxIENDyy") << QByteArray("IEND") << 2;
        QTest::newRow("first of two") << QByteArray("xabab") << QByteArray("ab") << 1;
        // FindBytes returns the offset of the first match and 0 when there is none. A match at
        // offset 0 therefore cannot be told apart from a miss.
        QTest::newRow("at start reads as none") << QByteArray("IENDxx") << QByteArray("IEND") << 0;
        QTest::newRow("absent") << QByteArray("abcdef") << QByteArray("IEND") << 0;
        QTest::newRow("cut at the end") << QByteArray("xxxIEN") << QByteArray("IEND") << 0;
        // A match ending on the last byte of the data is still found.
        QTest::newRow("at the very end") << QByteArray("xxIEND") << QByteArray("IEND") << 2;
        QTest::newRow("longer than data") << QByteArray("IE") << QByteArray("IEND") << 0;
    }
    void findBytes()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, pattern);
        QFETCH(int, expected);
        auto const* d = reinterpret_cast<const unsigned char*>(data.constData());
        auto const* p = reinterpret_cast<const unsigned char*>(pattern.constData());
        QCOMPARE(MetadataHandler::FindBytes(d, size_t(data.size()), p, size_t(pattern.size())),
                 size_t(expected));
    }

    void fileSizeKeepsPosition()
    {
        DupStream s(mPng, false);
        // GetFileSize must report the full size without moving the stream, so a caller can query
        // it in the middle of a read.
        QVERIFY(fseek(s.Get(), 5, SEEK_SET) == 0);
        QCOMPARE(MetadataHandler::GetFileSize(s.Get()), int64_t(mPngBytes.size()));
        QCOMPARE(ftell(s.Get()), 5L);
    }
};

// QTEST_MAIN creates the main function that runs every private slot of the test class in order,
// with init before each test.
QTEST_MAIN(TestMetadataHandler)
#include "test_metadata_handler.moc"
