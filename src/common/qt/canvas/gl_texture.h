#pragma once

#include "common/painter/base/bounding_box.h"

#include <GL/gl.h>
#include <QPointF>
#include <vector>

// One OpenGL texture holding an image of any size in power-of-two storage, filled by sub-image
// uploads and drawn as a quad through a 2-D affine matrix with fixed-function calls. Every
// operation needs a current context.
class GLTexture
{
public:
    GLTexture();
    explicit GLTexture(GLenum target);
    ~GLTexture();
    GLTexture(GLTexture const&) = delete;
    GLTexture& operator=(GLTexture const&) = delete;

    // Allocates storage for a width x height image; a second call keeps the texture name.
    void Init(int width, int height, int format);
    void Upload(void const* pixels, BoundingBox<int> const& box, int format);
    // Uploads a rectangle cut out of a larger buffer of 32-bit pixels, clipped to the source and to
    // the texture's image.
    void UploadRegion(void const* source, int sourceWidth, int sourceHeight, int sourceX, int sourceY,
                      int targetX, int targetY, int width, int height, int format,
                      std::vector<unsigned char>* scratch = nullptr);
    // The matrix is m11, m12, m21, m22, dx, dy.
    void Draw(float const matrix[6], float width, float height, float sourceX, float sourceY,
              float sourceWidth, float sourceHeight, bool centred);
    QPointF TexCoord(float x, float y) const;

    GLuint GetId() const { return mId; }
    GLenum GetTarget() const { return mTarget; }
    float GetTextureWidth() const { return mTextureWidth; }
    float GetTextureHeight() const { return mTextureHeight; }
    float GetUFraction() const { return mUFraction; }
    float GetVFraction() const { return mVFraction; }
    int GetImageWidth() const { return mImageWidth; }
    int GetImageHeight() const { return mImageHeight; }
    bool IsInitialized() const { return mInitialized; }

    // The smallest power of two at least n (1 for n of 1 or less).
    static int PowerOfTwo(int n);

    bool mFlipY = false;
    bool mTexelInset = false;

private:
    GLuint mId = 0;
    GLenum mTarget = GL_TEXTURE_2D;
    GLint mInternalFormat = 0;
    GLenum mUploadFormat = 0;
    GLenum mType = 0;
    float mUFraction = 0.0f;
    float mVFraction = 0.0f;
    float mTextureWidth = 0.0f;
    float mTextureHeight = 0.0f;
    int mImageWidth = 0;
    int mImageHeight = 0;
    bool mInitialized = false;
};
