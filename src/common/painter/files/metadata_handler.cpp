#include "common/painter/files/metadata_handler.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <sys/types.h>
#include <unistd.h>
#include <zlib.h>

namespace
{

const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
const unsigned char kCommentTag[11] = {'t', 'E', 'X', 't', 'C', 'o', 'm', 'm', 'e', 'n', 't'};
const unsigned char kTextType[4] = {'t', 'E', 'X', 't'};
const unsigned char kIendType[4] = {'I', 'E', 'N', 'D'};
// The keyword "Comment" and its zero byte open the data of the comment chunk.
const unsigned char kCommentKeyword[8] = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
// SOI, then an APP0 segment whose length field reads 16: the next segment starts at byte 20.
const unsigned char kJfifHead[6] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10};

constexpr size_t kMinCommentBuffer = 256;
// PNG chunk lengths are limited to 2^31 - 1.
constexpr uint64_t kMaxPngChunkData = 0x7FFFFFFFu;
constexpr size_t kKeywordSize = sizeof(kCommentKeyword);
// Length and type ahead of a chunk's data, its CRC behind.
constexpr size_t kChunkHeaderSize = 8;
constexpr size_t kChunkOverhead = 12;
constexpr size_t kJpegCommentAt = 20;

constexpr unsigned char kJpegSoi = 0xD8;
constexpr unsigned char kJpegEoi = 0xD9;
constexpr unsigned char kJpegSos = 0xDA;
constexpr unsigned char kJpegCom = 0xFE;

uint32_t ReadBigEndian32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void AppendBigEndian32(std::vector<unsigned char>& out, uint32_t v)
{
    out.push_back(static_cast<unsigned char>(v >> 24));
    out.push_back(static_cast<unsigned char>(v >> 16));
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
}

// Reads the whole file from its start. data gets one zero byte beyond the file's size.
bool ReadAll(FILE* stream, std::vector<unsigned char>& data, size_t& size)
{
    if (!stream)
        return false;
    int64_t const fileSize = MetadataHandler::GetFileSize(stream);
    if (fileSize < 0 || fileSize > MetadataHandler::kMaxFileBytes)
        return false;
    if (fseeko(stream, 0, SEEK_SET) != 0)
        return false;
    size = size_t(fileSize);
    data.assign(size + 1, 0);
    return fread(data.data(), 1, size, stream) == size;
}

bool StartsWith(std::vector<unsigned char> const& data, size_t size, const unsigned char* head,
                size_t headSize)
{
    return size >= headSize && std::memcmp(data.data(), head, headSize) == 0;
}

// Replaces the file's content with the given bytes. A shorter content must not leave the old tail
// behind, so the file is cut to the new length.
bool WriteAll(FILE* stream, std::vector<unsigned char> const& content, size_t oldSize)
{
    if (fseeko(stream, 0, SEEK_SET) != 0)
        return false;
    if (fwrite(content.data(), 1, content.size(), stream) != content.size())
        return false;
    if (fflush(stream) != 0)
        return false;
    if (content.size() < oldSize) {
        if (uint64_t(content.size()) > uint64_t(std::numeric_limits<off_t>::max()))
            return false;
        if (ftruncate(fileno(stream), off_t(content.size())) != 0)
            return false;
    }
    return true;
}

// data[0, begin) + insert + data[end, size)
std::vector<unsigned char> Splice(std::vector<unsigned char> const& data, size_t size, size_t begin,
                                  size_t end, std::vector<unsigned char> const& insert)
{
    std::vector<unsigned char> out;
    out.reserve(begin + insert.size() + (size - end));
    out.insert(out.end(), data.begin(), data.begin() + begin);
    out.insert(out.end(), insert.begin(), insert.end());
    out.insert(out.end(), data.begin() + end, data.begin() + size);
    return out;
}

// Where the parts of a PNG lie, found by following the chunk lengths from the signature on.
struct PngLayout
{
    // The first tEXt chunk with the keyword "Comment", from its length field to the end of its CRC.
    bool hasComment = false;
    size_t commentBegin = 0;
    size_t commentEnd = 0;
    // The length field of the IEND chunk.
    size_t iendBegin = 0;
};

bool IsChunkType(const unsigned char* type)
{
    for (int i = 0; i < 4; ++i) {
        unsigned char const c = type[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

// False unless the chunks add up from the signature to a whole IEND chunk: a byte search would
// take the same bytes inside another chunk's data for a chunk boundary. Bytes after IEND are left
// as they are.
bool WalkPng(std::vector<unsigned char> const& data, size_t size, PngLayout& layout)
{
    if (!StartsWith(data, size, kPngSignature, sizeof(kPngSignature)))
        return false;
    size_t pos = sizeof(kPngSignature);
    for (;;) {
        if (size - pos < kChunkHeaderSize)
            return false;
        uint64_t const length = ReadBigEndian32(&data[pos]);
        const unsigned char* type = &data[pos + 4];
        if (length > kMaxPngChunkData || !IsChunkType(type) || length + kChunkOverhead > size - pos)
            return false;
        if (std::memcmp(type, kIendType, 4) == 0) {
            layout.iendBegin = pos;
            return true;
        }
        if (!layout.hasComment && std::memcmp(type, kTextType, 4) == 0 && length >= kKeywordSize &&
            std::memcmp(&data[pos + kChunkHeaderSize], kCommentKeyword, kKeywordSize) == 0) {
            layout.hasComment = true;
            layout.commentBegin = pos;
            layout.commentEnd = pos + size_t(length) + kChunkOverhead;
        }
        pos += size_t(length) + kChunkOverhead;
    }
}

// Whether a comment segment starts right after the JFIF header, and where it ends.
struct JpegLayout
{
    bool hasComment = false;
    size_t commentEnd = 0;
};

// The position of the marker that ends the entropy-coded data starting at pos, or size when the
// data runs to the end. Inside that data 0xFF is followed by a stuffed zero or a restart marker.
size_t SkipEntropyData(std::vector<unsigned char> const& data, size_t size, size_t pos)
{
    while (pos < size) {
        if (data[pos] != 0xFF) {
            ++pos;
            continue;
        }
        if (size - pos < 2)
            return size;
        unsigned char const next = data[pos + 1];
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7))
            pos += 2;
        else if (next == 0xFF)
            ++pos; // a fill byte ahead of a marker
        else
            return pos;
    }
    return size;
}

// False unless the segments add up from SOI with the JFIF header to EOI, following each length
// and each scan's entropy-coded data. Bytes after EOI are left as they are.
bool WalkJpeg(std::vector<unsigned char> const& data, size_t size, JpegLayout& layout)
{
    if (!StartsWith(data, size, kJfifHead, sizeof(kJfifHead)))
        return false;
    size_t pos = 2;
    for (;;) {
        if (pos >= size || data[pos] != 0xFF)
            return false;
        // Any number of fill bytes may stand before a marker.
        while (size - pos >= 2 && data[pos + 1] == 0xFF)
            ++pos;
        if (size - pos < 2)
            return false;
        unsigned char const marker = data[pos + 1];
        if (marker == kJpegEoi)
            return true;
        if (marker == 0x00 || marker == kJpegSoi)
            return false;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2; // markers without a length
            continue;
        }
        if (size - pos < 4)
            return false;
        // The length is big-endian and counts its own two bytes.
        size_t const length = (size_t(data[pos + 2]) << 8) | size_t(data[pos + 3]);
        if (length < 2 || length > size - pos - 2)
            return false;
        // The entropy-coded data after a scan header is found by its markers, not by a length, so
        // the header's own length is checked against its component count.
        if (marker == kJpegSos && (length < 3 || length != 6 + 2 * size_t(data[pos + 4])))
            return false;
        if (pos == kJpegCommentAt && marker == kJpegCom) {
            layout.hasComment = true;
            layout.commentEnd = pos + 2 + length;
        }
        pos += 2 + length;
        if (marker == kJpegSos)
            pos = SkipEntropyData(data, size, pos);
    }
}

} // namespace

MetadataHandler::MetadataHandler()
    : mCommentBuffer(kMinCommentBuffer, 0)
{
    mpComment = mCommentBuffer.data();
}

MetadataHandler::~MetadataHandler() = default;

int64_t MetadataHandler::GetFileSize(FILE* stream)
{
    if (!stream)
        return -1;
    off_t const old = ftello(stream);
    if (old < 0 || fseeko(stream, 0, SEEK_END) != 0)
        return -1;
    off_t const size = ftello(stream);
    if (fseeko(stream, old, SEEK_SET) != 0)
        return -1;
    return size < 0 ? -1 : int64_t(size);
}

size_t MetadataHandler::FindBytes(const unsigned char* data, size_t size, const unsigned char* pattern,
                                  size_t patternSize)
{
    if (!data || !pattern || patternSize == 0 || patternSize > size)
        return 0;
    const unsigned char* end = data + size;
    const unsigned char* found = std::search(data, end, pattern, pattern + patternSize);
    return found == end ? 0 : size_t(found - data);
}

uint32_t MetadataHandler::Crc32(const unsigned char* data, size_t size)
{
    return uint32_t(crc32_z(crc32_z(0L, Z_NULL, 0), data, size));
}

bool MetadataHandler::HasComment(const unsigned char* data, size_t size)
{
    return FindBytes(data, size, kCommentTag, sizeof(kCommentTag)) > 0;
}

bool MetadataHandler::SetComment(const unsigned char* text, size_t size)
{
    std::vector<char> buffer(std::max(kMinCommentBuffer, size + 1), 0);
    if (size > 0)
        std::memcpy(buffer.data(), text, size);
    mCommentBuffer.swap(buffer);
    mpComment = mCommentBuffer.data();
    return true;
}

bool MetadataHandler::ReadComment(FILE* stream)
{
    std::vector<unsigned char> data;
    size_t size = 0;
    PngLayout layout;
    if (!ReadAll(stream, data, size) || !WalkPng(data, size, layout) || !layout.hasComment)
        return false;
    size_t const textStart = layout.commentBegin + kChunkHeaderSize + kKeywordSize;
    size_t const textEnd = layout.commentEnd - 4;
    return SetComment(&data[textStart], textEnd - textStart);
}

bool MetadataHandler::WriteComment(FILE* stream, const char* text)
{
    if (!text)
        return false;
    size_t const textSize = std::strlen(text);
    if (uint64_t(textSize) > kMaxPngChunkData - kKeywordSize)
        return false;

    std::vector<unsigned char> chunk;
    chunk.reserve(textSize + 20);
    AppendBigEndian32(chunk, uint32_t(textSize + kKeywordSize));
    chunk.insert(chunk.end(), kCommentTag, kCommentTag + sizeof(kCommentTag));
    chunk.push_back(0);
    chunk.insert(chunk.end(), text, text + textSize);
    AppendBigEndian32(chunk, Crc32(&chunk[4], chunk.size() - 4));

    std::vector<unsigned char> data;
    size_t size = 0;
    PngLayout layout;
    if (!ReadAll(stream, data, size) || !WalkPng(data, size, layout))
        return false;
    // An old comment chunk is replaced where it stands, so chunks after it stay; otherwise the new
    // one goes right before IEND.
    size_t const begin = layout.hasComment ? layout.commentBegin : layout.iendBegin;
    size_t const end = layout.hasComment ? layout.commentEnd : layout.iendBegin;
    if (chunk.size() > std::numeric_limits<size_t>::max() - size)
        return false;
    return WriteAll(stream, Splice(data, size, begin, end, chunk), size);
}

bool MetadataHandler::ReadJpegComment(FILE* stream)
{
    std::vector<unsigned char> data;
    size_t size = 0;
    JpegLayout layout;
    if (!ReadAll(stream, data, size) || !WalkJpeg(data, size, layout))
        return false;
    if (!layout.hasComment)
        return SetComment(nullptr, 0);
    size_t const textStart = kJpegCommentAt + 4;
    return SetComment(&data[textStart], layout.commentEnd - textStart);
}

bool MetadataHandler::WriteJpegComment(FILE* stream, const char* text)
{
    if (!text)
        return false;
    size_t const textSize = std::strlen(text);
    if (textSize > kMaxJpegCommentSize)
        return false;

    std::vector<unsigned char> segment = {0xFF, kJpegCom, 0x00, static_cast<unsigned char>(textSize + 2)};
    segment.insert(segment.end(), text, text + textSize);

    std::vector<unsigned char> data;
    size_t size = 0;
    JpegLayout layout;
    if (!ReadAll(stream, data, size) || !WalkJpeg(data, size, layout))
        return false;
    size_t const end = layout.hasComment ? layout.commentEnd : kJpegCommentAt;
    return WriteAll(stream, Splice(data, size, kJpegCommentAt, end, segment), size);
}
