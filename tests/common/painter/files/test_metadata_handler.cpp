#include "common/painter/files/metadata_handler.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <unistd.h>

namespace
{

const QByteArray kIendChunk = QByteArray::fromHex("0000000049454e44ae426082");

QByteArray ReadFileBytes(QString const& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

void WriteFileBytes(QString const& path, QByteArray const& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// Opens a stream the way the preset and gradient code does: a duplicate of an open QFile's
// descriptor, so a truncation must work through the shared file.
class DupStream
{
public:
    DupStream(QString const& path, bool write)
        : mFile(path)
    {
        if (!mFile.open(write ? QIODevice::ReadWrite : QIODevice::ReadOnly))
            return;
        int const fd = dup(mFile.handle());
        if (fd < 0)
            return;
        mpStream = fdopen(fd, write ? "r+b" : "rb");
        if (!mpStream)
            close(fd);
    }
    ~DupStream() { Close(); }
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

QImage TestPicture()
{
    QImage img(24, 16, QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgba(x * 10, y * 15, 128, 255));
    return img;
}

QByteArray Text(int size)
{
    QByteArray t;
    for (int i = 0; i < size; ++i)
        t.append(char('A' + i % 26));
    return t;
}

} // namespace

class TestMetadataHandler : public QObject
{
    Q_OBJECT

    QTemporaryDir mDir;
    QString mPng;
    QString mJpg;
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
        QVERIFY(mPngBytes.endsWith(kIendChunk));
        QVERIFY(!mPngBytes.contains("tEXtComment"));
        // The JPEG operations expect SOI and a 16-byte JFIF header.
        QVERIFY(mJpgBytes.startsWith(QByteArray::fromHex("ffd8ffe00010")));
    }

    void init()
    {
        mPng = mDir.filePath(QString("%1.png").arg(QTest::currentTestFunction()));
        mJpg = mDir.filePath(QString("%1.jpg").arg(QTest::currentTestFunction()));
        WriteFileBytes(mPng, mPngBytes);
        WriteFileBytes(mJpg, mJpgBytes);
    }

    void pngChunkBytes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("chunk");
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
        QCOMPARE(bytes.size(), mPngBytes.size() + text.size() + 20);
        QVERIFY(bytes.endsWith(kIendChunk));
        QCOMPARE(ReadPngComment(mPng), text);

        // tEXt is Latin-1 to a PNG decoder; it drops an ancillary chunk whose CRC does not match.
        QImageReader reader(mPng);
        QImage const img = reader.read();
        QVERIFY2(!img.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(img.text("Comment"), QString::fromLatin1(text));
        QCOMPARE(img.convertToFormat(QImage::Format_ARGB32), TestPicture());
    }

    void pngRewriteKeepsOneComment_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::newRow("shorter") << Text(200) << QByteArray("short");
        QTest::newRow("longer") << QByteArray("short") << Text(400);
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
        QCOMPARE(bytes.size(), mPngBytes.size() + second.size() + 20);
        QCOMPARE(ReadPngComment(mPng), second);
        QVERIFY(!QImage(mPng).isNull());
    }

    // A comment chunk from elsewhere, ahead of the image data: a rewrite replaces only that chunk.
    void pngRewriteKeepsFollowingChunks()
    {
        QVERIFY(WritePngComment(mPng, "old text"));
        QByteArray const withComment = ReadFileBytes(mPng);
        int const chunkStart = withComment.indexOf("tEXtComment") - 4;
        QByteArray const chunk = withComment.mid(chunkStart, 8 + 20);
        int const idatStart = mPngBytes.indexOf("IDAT") - 4;
        QByteArray const early = mPngBytes.left(idatStart) + chunk + mPngBytes.mid(idatStart);
        WriteFileBytes(mPng, early);
        QCOMPARE(ReadPngComment(mPng), QByteArray("old text"));

        QVERIFY(WritePngComment(mPng, "new"));
        QByteArray const bytes = ReadFileBytes(mPng);
        QCOMPARE(bytes.count("tEXtComment"), 1);
        QCOMPARE(bytes.count("IDAT"), mPngBytes.count("IDAT"));
        QCOMPARE(bytes.size(), mPngBytes.size() + 3 + 20);
        QCOMPARE(ReadPngComment(mPng), QByteArray("new"));
        QCOMPARE(QImage(mPng).convertToFormat(QImage::Format_ARGB32), TestPicture());
    }

    void pngReadWithoutCommentFailsAndKeepsBuffer()
    {
        QString const other = mDir.filePath("with_comment.png");
        WriteFileBytes(other, mPngBytes);
        QVERIFY(WritePngComment(other, "kept"));

        MetadataHandler h;
        QCOMPARE(QByteArray(h.mpComment), QByteArray(""));
        {
            DupStream s(other, false);
            QVERIFY(h.ReadComment(s.Get()));
        }
        DupStream s(mPng, false);
        QVERIFY(!h.ReadComment(s.Get()));
        QCOMPARE(QByteArray(h.mpComment), QByteArray("kept"));
    }

    // Damaged length fields read as failures, never as text from beyond the file.
    void pngDamagedCommentFails_data()
    {
        QTest::addColumn<QByteArray>("lengthField");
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
        WriteFileBytes(mPng, bytes);
        QVERIFY(ReadPngComment(mPng).isNull());
        if (lengthField != QByteArray::fromHex("00000007")) {
            // A chunk whose length runs past the file is not rewritten either.
            QVERIFY(!WritePngComment(mPng, "x"));
            QCOMPARE(ReadFileBytes(mPng), bytes);
        }
    }

    void pngWithoutIendIsRefused()
    {
        QByteArray const cut = mPngBytes.left(mPngBytes.size() - kIendChunk.size());
        WriteFileBytes(mPng, cut);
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
        QString const path = mDir.filePath("other.bin");
        WriteFileBytes(path, content);
        QVERIFY(ReadPngComment(path).isNull());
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
        QVERIFY(!h.WriteComment(s.Get(), nullptr));
        QVERIFY(!h.WriteJpegComment(s.Get(), nullptr));
    }

    void jpegWithoutCommentReadsEmpty()
    {
        QCOMPARE(ReadJpegCommentOf(mJpg), QByteArray(""));
        QVERIFY(!ReadJpegCommentOf(mJpg).isNull());
    }

    void jpegSegmentBytes()
    {
        QVERIFY(WriteJpegComment(mJpg, "hello"));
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
        QCOMPARE(bytes.size(), mJpgBytes.size() + second.size() + 4);
        QCOMPARE(bytes.mid(20 + 4 + second.size()), mJpgBytes.mid(20));
        QCOMPARE(ReadJpegCommentOf(mJpg), second);
        QVERIFY(!QImage(mJpg).isNull());
    }

    void jpegTooLongIsRefused()
    {
        QVERIFY(!WriteJpegComment(mJpg, Text(254)));
        QCOMPARE(ReadFileBytes(mJpg), mJpgBytes);
    }

    void jpegDamagedSegmentFails()
    {
        QVERIFY(WriteJpegComment(mJpg, "abc"));
        QByteArray bytes = ReadFileBytes(mJpg);
        bytes[23] = char(1); // shorter than the length field itself
        WriteFileBytes(mJpg, bytes);
        QVERIFY(ReadJpegCommentOf(mJpg).isNull());
        QVERIFY(!WriteJpegComment(mJpg, "x"));
        QCOMPARE(ReadFileBytes(mJpg), bytes);
    }

    void findBytes_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("pattern");
        QTest::addColumn<int>("expected");
        QTest::newRow("middle") << QByteArray("xxIENDyy") << QByteArray("IEND") << 2;
        QTest::newRow("first of two") << QByteArray("xabab") << QByteArray("ab") << 1;
        QTest::newRow("at start reads as none") << QByteArray("IENDxx") << QByteArray("IEND") << 0;
        QTest::newRow("absent") << QByteArray("abcdef") << QByteArray("IEND") << 0;
        QTest::newRow("cut at the end") << QByteArray("xxxIEN") << QByteArray("IEND") << 0;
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
        QVERIFY(fseek(s.Get(), 5, SEEK_SET) == 0);
        QCOMPARE(MetadataHandler::GetFileSize(s.Get()), int64_t(mPngBytes.size()));
        QCOMPARE(ftell(s.Get()), 5L);
    }
};

QTEST_MAIN(TestMetadataHandler)
#include "test_metadata_handler.moc"
