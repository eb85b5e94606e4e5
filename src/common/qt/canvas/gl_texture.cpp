/*
 * Wraps one OpenGL texture name that holds an image of any size. Init allocates power-of-two
 * storage and records the U and V fractions of that storage the image fills. Upload and
 * UploadRegion copy pixels into a sub-rectangle of it. Draw maps image-pixel coordinates through
 * those fractions onto a quad that a 2-D affine matrix places. Init must come first; it generates
 * the name on its first call and reuses it on later calls, and the destructor deletes it. Each
 * operation enables the target and binds the texture around its own GL calls, then disables the
 * target again.
 */
#include "common/qt/canvas/gl_texture.h"

#include <algorithm>
#include <cstring>

#ifndef GL_CLAMP_TO_EDGE
// Headers that stop at OpenGL 1.1 lack this constant; the value is the standard enum.
#define GL_CLAMP_TO_EDGE 0x812F
#endif

GLTexture::GLTexture() = default;

GLTexture::GLTexture(GLenum target)
    : mTarget(target)
{}

GLTexture::~GLTexture()
{
    if (mId != 0)
        glDeleteTextures(1, &mId);
}

int GLTexture::PowerOfTwo(int n)
{
    int p = 1;
    // Doubling stops at 2^30, so p cannot overflow int. Examples: 300 gives 512, 512 gives 512,
    // and 0 or a negative n gives 1.
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

void GLTexture::Init(int width, int height, int format)
{
    // Example: a 300x200 image gets 512x256 storage, with U fraction 300/512 = 0.5859 and V
    // fraction 200/256 = 0.78125.
    mTextureWidth = float(PowerOfTwo(width));
    mTextureHeight = float(PowerOfTwo(height));
    mUploadFormat = GL_RGBA;
    mType = GL_UNSIGNED_BYTE;
    mInternalFormat = format;
    mUFraction = float(width) / mTextureWidth;
    mVFraction = float(height) / mTextureHeight;
    mFlipY = false;
    if (mId == 0)
        glGenTextures(1, &mId);
    glEnable(mTarget);
    glBindTexture(mTarget, mId);
    // A null data pointer only allocates; the texels stay undefined until an upload fills them.
    // Here format serves as both the internal format and the upload format.
    glTexImage2D(mTarget, 0, format, GLsizei(mTextureWidth), GLsizei(mTextureHeight), 0, GLenum(format),
                 GL_UNSIGNED_BYTE, nullptr);
    // Nearest filtering in both directions maps each screen pixel to one texel.
    glTexParameteri(mTarget, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(mTarget, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    // Clamping keeps the quad's edges from sampling texels from the opposite side of the storage.
    glTexParameteri(mTarget, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(mTarget, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // GL_MODULATE multiplies the texel by the current colour.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(mTarget);
    mImageWidth = width;
    mImageHeight = height;
    mInitialized = true;
}

void GLTexture::Upload(void const* pixels, BoundingBox<int> const& box, int format)
{
    mUploadFormat = GLenum(format);
    mFlipY = false;
    GLint alignment = 4;
    // The caller's unpack alignment is saved and then set to 1, so rows of any byte length are
    // read packed; it is restored after the upload.
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Box corners are inclusive. Example: (10, 20, 49, 29) uploads 40x10 pixels at (10, 20). An
    // inverted box uploads a zero-size rectangle at the origin.
    const bool empty = box.x1 < box.x0 || box.y1 < box.y0;
    glEnable(mTarget);
    glBindTexture(mTarget, mId);
    glTexSubImage2D(mTarget, 0, empty ? 0 : box.x0, empty ? 0 : box.y0, empty ? 0 : box.x1 - box.x0 + 1,
                    empty ? 0 : box.y1 - box.y0 + 1, GLenum(format), GL_UNSIGNED_BYTE, pixels);
    glDisable(mTarget);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

void GLTexture::UploadRegion(void const* source, int sourceWidth, int sourceHeight, int sourceX, int sourceY,
                             int targetX, int targetY, int width, int height, int format,
                             std::vector<unsigned char>* scratch)
{
    // Negative offsets are clamped to 0 before the size is clipped.
    sourceX = std::max(sourceX, 0);
    sourceY = std::max(sourceY, 0);
    targetX = std::max(targetX, 0);
    targetY = std::max(targetY, 0);
    // Inside the source from its offset and inside the texture's image from the target offset.
    width = std::min({width, sourceWidth, mImageWidth, sourceWidth - sourceX, mImageWidth - targetX});
    height = std::min({height, sourceHeight, mImageHeight, sourceHeight - sourceY, mImageHeight - targetY});
    if (width <= 0 || height <= 0 || !source)
        return;
    auto const* bytes = static_cast<unsigned char const*>(source);
    // Four bytes per pixel.
    const size_t rowBytes = size_t(sourceWidth) * 4;
    const BoundingBox<int> box(targetX, targetY, targetX + width - 1, targetY + height - 1);
    // width can equal sourceWidth only when sourceX is 0. The wanted rows are then contiguous, so
    // they go up straight from the source without repacking.
    if (width == sourceWidth) {
        Upload(bytes + size_t(sourceY) * rowBytes, box, format);
        return;
    }
    std::vector<unsigned char> temporary;
    // A caller-supplied scratch buffer keeps its capacity across calls; otherwise a local vector
    // is allocated for each call.
    std::vector<unsigned char>& packed = scratch ? *scratch : temporary;
    packed.resize(size_t(width) * size_t(height) * 4);
    // Each row's cut-out bytes are copied next to one another, because GL reads the rectangle as
    // tightly packed rows.
    for (int y = 0; y < height; ++y)
        std::memcpy(packed.data() + size_t(y) * size_t(width) * 4,
                    bytes + size_t(sourceY + y) * rowBytes + size_t(sourceX) * 4, size_t(width) * 4);
    Upload(packed.data(), box, format);
}

QPointF GLTexture::TexCoord(float x, float y) const
{
    // Scales image pixels to the storage's normalised range. Example with a 300-wide image in 512
    // storage: x = 300 maps to 0.5859, the image's right edge.
    return QPointF(x / float(mImageWidth) * mUFraction, y / float(mImageHeight) * mVFraction);
}

void GLTexture::Draw(float const m[6], float width, float height, float sourceX, float sourceY,
                     float sourceWidth, float sourceHeight, bool centred)
{
    glEnable(mTarget);
    glBindTexture(mTarget, mId);
    float corners[8];
    // Centred quads span from -half to +half around the origin. mFlipY swaps the top and bottom y
    // of the vertices, so the image is drawn upside down. Otherwise the quad runs from (0, 0) to
    // (width, height).
    if (centred) {
        const float hw = width / 2;
        const float hh = height / 2;
        const float c[8] = {-hw, -hh, hw, -hh, hw, hh, -hw, hh};
        std::memcpy(corners, c, sizeof c);
    } else if (mFlipY) {
        const float c[8] = {0, height, width, height, width, 0, 0, 0};
        std::memcpy(corners, c, sizeof c);
    } else {
        const float c[8] = {0, 0, width, 0, width, height, 0, height};
        std::memcpy(corners, c, sizeof c);
    }
    float vertices[8];
    for (int i = 0; i < 4; ++i) {
        const float x = corners[2 * i];
        const float y = corners[2 * i + 1];
        // The affine map is x' = m11*x + m21*y + dx and y' = m12*x + m22*y + dy.
        vertices[2 * i] = m[0] * x + m[2] * y + m[4];
        vertices[2 * i + 1] = m[1] * x + m[3] * y + m[5];
    }
    QPointF t0 = TexCoord(sourceX, sourceY);
    QPointF t1 = TexCoord(sourceX + sourceWidth, sourceY + sourceHeight);
    // For GL_TEXTURE_2D only, with mTexelInset set, both texture corners move one storage texel
    // inward.
    if (mTexelInset && mTarget == GL_TEXTURE_2D) {
        t0 += QPointF(1.0f / mTextureWidth, 1.0f / mTextureHeight);
        t1 -= QPointF(1.0f / mTextureWidth, 1.0f / mTextureHeight);
    }
    // Texture corners go in the same order as the vertices: top-left, top-right, bottom-right,
    // bottom-left.
    const float tex[8] = {float(t0.x()), float(t0.y()), float(t1.x()), float(t0.y()),
                          float(t1.x()), float(t1.y()), float(t0.x()), float(t1.y())};
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, tex);
    // A four-vertex triangle fan fills the quad.
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(mTarget);
}
