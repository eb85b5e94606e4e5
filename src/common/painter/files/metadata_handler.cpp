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
const unsigned char kIendTag[4] = {'I', 'E', 'N', 'D'};
// SOI, then an APP0 segment whose length field reads 16: the next segment starts at byte 20.
const unsigned char kJfifHead[6] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10};

constexpr size_t kMinCommentBuffer = 256;
// PNG chunk lengths are limited to 2^31 - 1.
constexpr uint64_t kMaxPngChunkData = 0x7FFFFFFFu;
// Keyword "Comment" and its zero byte.
constexpr size_t kKeywordSize = 8;
constexpr size_t kJpegCommentAt = 20;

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
    if (fileSize < 0 || uint64_t(fileSize) >= uint64_t(std::numeric_limits<size_t>::max()))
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
    if (!ReadAll(stream, data, size) || !StartsWith(data, size, kPngSignature, sizeof(kPngSignature)))
        return false;
    size_t const pos = FindBytes(data.data(), size, kCommentTag, sizeof(kCommentTag));
    if (pos < 4)
        return false;
    // The chunk's length field stands right before its type.
    uint64_t const dataLength = ReadBigEndian32(&data[pos - 4]);
    if (dataLength < kKeywordSize)
        return false;
    uint64_t const textStart = uint64_t(pos) + 4 + kKeywordSize;
    uint64_t const textSize = dataLength - kKeywordSize;
    if (textStart > size || textSize > size - textStart)
        return false;
    return SetComment(&data[size_t(textStart)], size_t(textSize));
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
    if (!ReadAll(stream, data, size) || !StartsWith(data, size, kPngSignature, sizeof(kPngSignature)))
        return false;

    size_t begin = 0;
    size_t end = 0;
    size_t const commentPos = FindBytes(data.data(), size, kCommentTag, sizeof(kCommentTag));
    if (commentPos > 0) {
        // Replace only the old chunk, as far as its own length reaches, so chunks after it stay.
        if (commentPos < 4)
            return false;
        uint64_t const oldEnd = uint64_t(commentPos) + 4 + ReadBigEndian32(&data[commentPos - 4]) + 4;
        if (oldEnd > size)
            return false;
        begin = commentPos - 4;
        end = size_t(oldEnd);
    } else {
        size_t const iendPos = FindBytes(data.data(), size, kIendTag, sizeof(kIendTag));
        if (iendPos < 4)
            return false;
        begin = end = iendPos - 4;
    }
    if (chunk.size() > std::numeric_limits<size_t>::max() - size)
        return false;
    return WriteAll(stream, Splice(data, size, begin, end, chunk), size);
}

bool MetadataHandler::ReadJpegComment(FILE* stream)
{
    std::vector<unsigned char> data;
    size_t size = 0;
    if (!ReadAll(stream, data, size) || size < 24 || !StartsWith(data, size, kJfifHead, sizeof(kJfifHead)))
        return false;
    if (data[kJpegCommentAt] != 0xFF || data[kJpegCommentAt + 1] != 0xFE)
        return SetComment(nullptr, 0);
    // The segment length is big-endian and counts its own two bytes.
    size_t const segmentLength = (size_t(data[22]) << 8) | size_t(data[23]);
    if (segmentLength < 2 || segmentLength - 2 > size - 24)
        return false;
    return SetComment(&data[24], segmentLength - 2);
}

bool MetadataHandler::WriteJpegComment(FILE* stream, const char* text)
{
    if (!text)
        return false;
    size_t const textSize = std::strlen(text);
    if (textSize > kMaxJpegCommentSize)
        return false;

    std::vector<unsigned char> segment = {0xFF, 0xFE, 0x00, static_cast<unsigned char>(textSize + 2)};
    segment.insert(segment.end(), text, text + textSize);

    std::vector<unsigned char> data;
    size_t size = 0;
    if (!ReadAll(stream, data, size) || size < 24 || !StartsWith(data, size, kJfifHead, sizeof(kJfifHead)))
        return false;

    size_t end = kJpegCommentAt;
    if (data[kJpegCommentAt] == 0xFF && data[kJpegCommentAt + 1] == 0xFE) {
        size_t const oldLength = (size_t(data[22]) << 8) | size_t(data[23]);
        if (oldLength < 2 || oldLength > size - 22)
            return false;
        end = 22 + oldLength;
    }
    return WriteAll(stream, Splice(data, size, kJpegCommentAt, end, segment), size);
}
