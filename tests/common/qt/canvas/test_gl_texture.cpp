/*
 * Exercises GLTexture on a real OpenGL 2.1 compatibility context that initTestCase makes current
 * on an offscreen surface and that stays current for every slot; if no context can be made, the
 * skip in initTestCase skips the whole case. The slots check that Init rounds the storage up to
 * powers of two and reports the used fraction, that a second Init reuses the texture name, that
 * Upload leaves GL_UNPACK_ALIGNMENT as it found it, and that UploadRegion and Draw put the right
 * texels on screen, read back with glReadPixels. main picks the xcb platform when DISPLAY is set.
 */
#include "common/qt/canvas/gl_texture.h"
#include "support/gl_driver_kept.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QtTest>
#include <memory>

// The texture on a real OpenGL context (Mesa's software renderer under the test script's Xvfb).
class TestGLTexture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QSurfaceFormat format;
        format.setRenderableType(QSurfaceFormat::OpenGL);
        format.setProfile(QSurfaceFormat::CompatibilityProfile);
        // A 2.1 compatibility profile keeps the fixed-function calls (glMatrixMode, glOrtho,
        // glColor4f) that drawnQuadReadsBack uses.
        format.setVersion(2, 1);
        mSurface.setFormat(format);
        mSurface.create();
        mContext.setFormat(format);
        if (!mContext.create() || !mSurface.isValid() || !mContext.makeCurrent(&mSurface))
            QSKIP("No OpenGL context can be made here (the test script runs this under Xvfb).");
        keep_gl_driver_loaded();
    }

    void storage_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<float>("tw");
        QTest::addColumn<float>("th");
        QTest::addColumn<float>("u");
        QTest::addColumn<float>("v");
        // 300 rounds up to 512 and 200 to 256; u = 300 / 512 = 0.5859375 and v = 200 / 256 =
        // 0.78125.
        QTest::newRow("300 x 200") << 300 << 200 << 512.f << 256.f << 0.5859375f << 0.78125f;
        // Sizes already a power of two, such as 1 or 64 x 32, use the whole texture: both
        // fractions are 1.
        QTest::newRow("1 x 1") << 1 << 1 << 1.f << 1.f << 1.f << 1.f;
        QTest::newRow("exact") << 64 << 32 << 64.f << 32.f << 1.f << 1.f;
    }
    void storage()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(float, tw);
        QFETCH(float, th);
        QFETCH(float, u);
        QFETCH(float, v);
        GLTexture texture;
        texture.Init(w, h, GL_RGBA);
        QVERIFY(texture.GetId() != 0);
        QCOMPARE(texture.GetTextureWidth(), tw);
        QCOMPARE(texture.GetTextureHeight(), th);
        QCOMPARE(texture.GetUFraction(), u);
        QCOMPARE(texture.GetVFraction(), v);
        // TexCoord maps the image's far corner (w, h) to exactly the used fractions (u, v).
        QCOMPARE(texture.TexCoord(float(w), float(h)), QPointF(u, v));
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
    }

    void secondInitKeepsTheName()
    {
        GLTexture texture;
        texture.Init(10, 10, GL_RGBA);
        const GLuint id = texture.GetId();
        // 300 wide needs 512 of storage; the texture's name stays the one the first Init created.
        texture.Init(300, 20, GL_RGBA);
        QCOMPARE(texture.GetId(), id);
        QCOMPARE(texture.GetTextureWidth(), 512.f);
    }

    void uploadRestoresTheUnpackAlignment()
    {
        GLTexture texture;
        texture.Init(3, 3, GL_RGBA);
        // 8 differs from the GL default of 4, so a restored value can be told from a reset to the
        // default.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
        const unsigned char pixels[3 * 3 * 4] = {};
        texture.Upload(pixels, BoundingBox<int>(0, 0, 2, 2), GL_RGBA);
        GLint alignment = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        QCOMPARE(alignment, 8);
        // The default is put back because the same context serves the later slots.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
    }

    // A 3 x 2 image cut out of a wider buffer and drawn over a 64 x 64 target reads back in place.
    void drawnQuadReadsBack()
    {
        QOpenGLFramebufferObject fbo(64, 64);
        QVERIFY(fbo.bind());
        glViewport(0, 0, 64, 64);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // One unit per pixel with the origin at the bottom-left, the same frame as glReadPixels.
        glOrtho(0, 64, 0, 64, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor4f(1, 1, 1, 1);

        // A 5-wide source; columns 1..3 are taken: red, green, blue on row 0 and white on row 1.
        std::vector<unsigned char> source(5 * 2 * 4, 0);
        auto set = [&](int x, int y, unsigned char r, unsigned char g, unsigned char b) {
            unsigned char* p = &source[size_t(y * 5 + x) * 4];
            p[0] = r;
            p[1] = g;
            p[2] = b;
            p[3] = 255;
        };
        set(1, 0, 255, 0, 0);
        set(2, 0, 0, 255, 0);
        set(3, 0, 0, 0, 255);
        for (int x = 1; x < 4; ++x)
            set(x, 1, 255, 255, 255);
        GLTexture texture;
        texture.Init(3, 2, GL_RGBA);
        std::vector<unsigned char> scratch;
        texture.UploadRegion(source.data(), 5, 2, 1, 0, 0, 0, 3, 2, GL_RGBA, &scratch);
        // The region is packed into scratch before upload: 3 x 2 pixels at 4 bytes each, 24 bytes.
        QCOMPARE(scratch.size(), size_t(3 * 2 * 4));
        const float identity[6] = {1, 0, 0, 1, 0, 0};
        // A 48 x 32 quad at the origin, so each of the 3 texel columns covers 16 pixels across and
        // each of the 2 texel rows 16 pixels up.
        texture.Draw(identity, 48, 32, 0, 0, 3, 2, false);
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
        unsigned char rgba[4];
        auto at = [&](int x, int y) {
            glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
            return QColor(rgba[0], rgba[1], rgba[2]);
        };
        // Pixel (8, 8) lies in column 0 and row 0 (red), (24, 8) in column 1 (green), (40, 8) in
        // column 2 (blue), and (24, 24) in row 1 (white); x = 56 is past the quad's 48-pixel
        // width.
        QCOMPARE(at(8, 8), QColor(255, 0, 0));
        QCOMPARE(at(24, 8), QColor(0, 255, 0));
        QCOMPARE(at(40, 8), QColor(0, 0, 255));
        QCOMPARE(at(24, 24), QColor(255, 255, 255));
        QCOMPARE(at(56, 8), QColor(0, 0, 0)); // outside the quad
        fbo.release();
    }

    void cleanupTestCase() { mContext.doneCurrent(); }

private:
    QOffscreenSurface mSurface;
    QOpenGLContext mContext;
};

int main(int argc, char** argv)
{
    // A real X display when there is one; the offscreen platform otherwise (then the test skips).
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // The platform variable has to be set before the application object exists, which is why main
    // is written out instead of using QTEST_MAIN.
    QGuiApplication app(argc, argv);
    TestGLTexture test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_gl_texture.moc"
