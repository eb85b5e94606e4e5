#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <utility>
#include <vector>
#include <zlib.h>

// Zip entries of about a gigabyte of zero bytes that take a few megabytes on disk and no time to
// make: the deflate stream is written directly (one literal zero, then matches of 258 bytes at
// distance 1, 13 bits each in the fixed code), never the bytes it stands for.

// The bytes an entry of that many matches holds.
inline qint64 ZeroEntrySize(qint64 matches)
{
    return 1 + 258 * matches;
}

// A Huffman code as the stream takes it: fields go least significant bit first, codes most
// significant bit first.
inline quint32 ReversedCode(quint32 value, int bits)
{
    quint32 reversed = 0;
    for (int i = 0; i < bits; ++i)
        reversed |= ((value >> i) & 1u) << (bits - 1 - i);
    return reversed;
}

inline QByteArray DeflatedZeros(qint64 matches)
{
    QByteArray out;
    out.reserve(int(matches * 13 / 8 + 16));
    quint64 pending = 0;
    int count = 0;
    auto put = [&](quint32 value, int bits) {
        pending |= quint64(value) << count;
        count += bits;
        while (count >= 8) {
            out.append(char(pending & 0xFF));
            pending >>= 8;
            count -= 8;
        }
    };
    put(1, 1);                     // the last block
    put(1, 2);                     // fixed codes
    put(ReversedCode(0x30, 8), 8); // literal 0
    // Length 258 (symbol 285, 8 bits), then distance 1 (code 0, 5 bits).
    quint32 const match = ReversedCode(0xC5, 8) | (ReversedCode(0, 5) << 8);
    for (qint64 i = 0; i < matches; ++i)
        put(match, 13);
    put(ReversedCode(0, 7), 7); // end of block
    if (count > 0)
        out.append(char(pending & 0xFF));
    return out;
}

// The CRC-32 of that many zero bytes, by doubling.
inline quint32 ZerosCrc32(qint64 length)
{
    unsigned char const zero = 0;
    uLong piece = crc32(0, &zero, 1);
    qint64 pieceLength = 1;
    uLong result = crc32(0, nullptr, 0);
    for (qint64 rest = length; rest > 0; rest >>= 1) {
        if (rest & 1)
            result = crc32_combine(result, piece, z_off_t(pieceLength));
        piece = crc32_combine(piece, piece, z_off_t(pieceLength));
        pieceLength *= 2;
    }
    return quint32(result);
}

// Entries written through QuaZip directly, so tests can build containers the writer never makes
// (duplicate names, folders, damaged or oversized entries).
using ZipEntries = std::vector<std::pair<QString, QByteArray>>;

inline bool AddZipEntries(QuaZip& zip, ZipEntries const& entries)
{
    for (auto const& e : entries) {
        QuaZipFile f(&zip);
        if (!f.open(QIODevice::WriteOnly, QuaZipNewInfo(e.first)))
            return false;
        f.write(e.second);
        f.close();
    }
    return true;
}

// A zip with the given entries in order.
inline bool WriteZip(QString const& path, ZipEntries const& entries)
{
    QuaZip zip(path);
    zip.setFileNameCodec("UTF-8");
    if (!zip.open(QuaZip::mdCreate) || !AddZipEntries(zip, entries))
        return false;
    zip.close();
    return zip.getZipError() == 0;
}

// A zip with the entries in order, then the entry hugeName of ZeroEntrySize(matches) zero bytes.
inline bool WriteZipWithZeros(QString const& path, ZipEntries const& entries,
                              QString const& hugeName, qint64 matches)
{
    QuaZip zip(path);
    zip.setFileNameCodec("UTF-8");
    if (!zip.open(QuaZip::mdCreate) || !AddZipEntries(zip, entries))
        return false;
    QuaZipNewInfo info(hugeName);
    info.uncompressedSize = ulong(ZeroEntrySize(matches));
    QuaZipFile f(&zip);
    if (!f.open(QIODevice::WriteOnly, info, nullptr, ZerosCrc32(ZeroEntrySize(matches)), Z_DEFLATED,
                Z_DEFAULT_COMPRESSION, true))
        return false;
    f.write(DeflatedZeros(matches));
    f.close();
    zip.close();
    return zip.getZipError() == 0;
}
