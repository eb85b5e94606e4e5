#pragma once

// The placed picture's paste: resample_bilinear<unsigned char> of four-channel pixels, to the same
// bits, one pixel per SSE2 vector and the rows handed out to the OpenMP team in small batches (a
// busy core holds no one up). The source is scaled to
// dstWidth x dstHeight and written with its corner at (offsetX, offsetY) of the bufferWidth x
// bufferHeight buffer, clipped to it, mirrored over the written span as asked.
void paste_bilinear(unsigned char const* src, int srcWidth, int srcHeight, unsigned char* dst, int bufferWidth,
                    int bufferHeight, int dstWidth, int dstHeight, int offsetX, int offsetY, bool flipX, bool flipY);
