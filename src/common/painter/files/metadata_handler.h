#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

// Reads and writes the text comment of a picture file in place: the tEXt chunk with the keyword
// "Comment" of a PNG, or the COM segment right after the JFIF header of a JPEG. Presets and
// gradients keep their settings there. The file is walked chunk by chunk (segment by segment);
// one whose lengths do not add up is neither read nor changed, nor one larger than kMaxFileBytes.
class MetadataHandler
{
public:
    MetadataHandler();
    virtual ~MetadataHandler();

    MetadataHandler(MetadataHandler const&) = delete;
    MetadataHandler& operator=(MetadataHandler const&) = delete;

    // The stream is opened "rb". On success mpComment holds the text and a terminating zero.
    bool ReadComment(FILE* stream);
    // The stream is opened "r+b" on a PNG; text is zero-terminated (UTF-8 from the callers).
    bool WriteComment(FILE* stream, const char* text);

    bool ReadJpegComment(FILE* stream);
    bool WriteJpegComment(FILE* stream, const char* text);

    // Size of an open file; the stream position is kept. -1 on failure.
    static int64_t GetFileSize(FILE* stream);
    // Offset of the first occurrence of pattern lying wholly inside data; 0 when there is none.
    static size_t FindBytes(const unsigned char* data, size_t size, const unsigned char* pattern,
                            size_t patternSize);
    // CRC-32 of the PNG standard.
    static uint32_t Crc32(const unsigned char* data, size_t size);
    // Whether "tEXtComment" occurs in data at an offset above 0.
    static bool HasComment(const unsigned char* data, size_t size);

    // The comment text of the last successful read, zero-terminated; at least 256 bytes, zeroed
    // until something is read. Owned by the handler.
    char* mpComment;

    // The largest file read: a picture that carries settings is small, and the whole file is
    // read, so a larger one is refused before a byte of it is.
    static constexpr int64_t kMaxFileBytes = int64_t(64) << 20;

    // Longest JPEG comment text: the segment length must fit one byte.
    static constexpr size_t kMaxJpegCommentSize = 253;

private:
    bool SetComment(const unsigned char* text, size_t size);

    std::vector<char> mCommentBuffer;
};
