/*
 * Checks the OpenGL renderer against a real context: a Qt offscreen surface is made current once
 * for the whole case, with a 64 x 64 framebuffer object bound, and each test builds a RendererGl,
 * drives it, then reads back matrices with glGetFloatv or pixels with glReadPixels. The drawing
 * tests depend on initTestCase having left that context current and that framebuffer bound,
 * because every GL call goes there; when no context can be made, the whole case is skipped. main
 * starts a private X server only when DISPLAY is empty, so the same binary runs on a desktop or
 * without one.
 */
#include "common/painter/base/named_mutex.h"
#include "common/painter/image/image.h"
#include "common/painter/view/renderer_gl.h"
#include "support/private_x_server.h"

#include <GL/gl.h>
#include <QApplication>
#include <QDesktopWidget>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QtTest>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Mesa's driver keeps a few blocks in its statics and does not free them when it is unloaded at
// exit; the leak checker then reports them with frames of a module that is gone, which no
// suppression can name. Kept loaded until the process ends, the blocks stay reachable.
void keep_gl_drivers_loaded()
{
    // dl_iterate_phdr visits every object loaded in the process; the ones whose path contains
    // "/dri/" are collected as driver modules.
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) -> int {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "/dri/"))
                static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
            // Returning 0 lets the iteration go on over all remaining objects instead of stopping
            // at the first match.
            return 0;
        },
        &drivers);
    // RTLD_NOLOAD only takes another reference to a module that is already loaded and loads
    // nothing new; RTLD_NODELETE keeps that module mapped past dlclose and past exit.
    for (std::string const& driver : drivers)
        dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE); // deliberately never closed
}

QColor read_pixel(int x, int y)
{
    // Zero-initialised so that a read that writes nothing gives transparent black rather than
    // garbage.
    unsigned char p[4] = {};
    // GL counts rows from the bottom of the framebuffer, so y here is measured up from the lower
    // edge.
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return QColor(p[0], p[1], p[2], p[3]);
}
} // namespace

class TestRendererGl : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        mContext = std::make_unique<QOpenGLContext>();
        // The surface must be created before makeCurrent can use it.
        mSurface = std::make_unique<QOffscreenSurface>();
        mSurface->create();
        if (!mContext->create() || !mContext->makeCurrent(mSurface.get()))
            QSKIP("No OpenGL context can be made here (needs an X display with Mesa or a GPU driver)");
        // Called only after makeCurrent succeeds, since the driver modules are loaded by then.
        keep_gl_drivers_loaded();
        // Every drawing test renders into this framebuffer rather than a window; its 64 x 64 size
        // is what the static viewport queries report after Init.
        mFbo = std::make_unique<QOpenGLFramebufferObject>(64, 64);
        QVERIFY(mFbo->bind());
        glViewport(0, 0, 64, 64);
    }

    void cleanupTestCase()
    {
        // Released while the context is still current, because the framebuffer's GL objects belong
        // to that context.
        mFbo.reset();
        if (mContext)
            mContext->doneCurrent();
    }

    void constructionAndInit()
    {
        RendererGl r;
        // Before Init the maximum texture size reads as 0.
        QCOMPARE(r.GetMaxTextureSize(), 0);
        QVERIFY(!r.IsInitialized());
        QCOMPARE(r.GetContextMutex()->GetName(), QString("MutexGLContext"));
        r.Init();
        QVERIFY(r.IsInitialized());
        QVERIFY(r.GetMaxTextureSize() >= 1024);
        // These are static queries and read the viewport that initTestCase set with glViewport.
        QCOMPARE(RendererGl::GetViewportWidth(), 64);
        QCOMPARE(RendererGl::GetViewportHeight(), 64);
    }

    void desktopInDevicePixels()
    {
        RendererGl r;
        const QRect desktop = QApplication::desktop()->geometry();
        // The desktop geometry is in device-independent pixels, so the renderer's figure is that
        // size times the ratio.
        QCOMPARE(r.GetDesktopWidth(), desktop.width() * r.GetDevicePixelRatio());
        QCOMPARE(r.GetDesktopHeight(), desktop.height() * r.GetDevicePixelRatio());
    }

    void projection()
    {
        RendererGl r;
        r.mWidth = 64;
        r.mHeight = 32;
        // Orthographic over 64 x 32 with depth 0 to 10000: m[0] = 2/64, m[5] = 2/32, m[10] =
        // -2/10000, and m[14] = -(10000 + 0)/(10000 - 0) = -1.
        r.SetProjection(0, 0, false, -1, -1);
        GLfloat m[16];
        glGetFloatv(GL_PROJECTION_MATRIX, m);
        QCOMPARE(m[0], 2.0f / 64);
        QCOMPARE(m[5], 2.0f / 32);
        QCOMPARE(m[10], -2.0f / 10000); // depth from 0 to 10000
        QCOMPARE(m[14], -1.0f);
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        QCOMPARE(m[5], 1.0f);
        // With the flag set, the modelview turns y over (m[5] = -1) and moves it by the second
        // argument (m[13] = 20).
        r.SetProjection(0, 20, true, 1, 5);
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        QCOMPARE(m[5], -1.0f);
        QCOMPARE(m[13], 20.0f);
    }

    void primitivesReachTheFramebuffer()
    {
        RendererGl r;
        r.mWidth = 64;
        r.mHeight = 64;
        r.SetProjection(0, 0, false, -1, -1);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);

        RendererPoints points;
        points.mPoints = {{10.5f, 20.5f}, {40.5f, 5.5f}};
        points.mColors = {ColorAuc(255, 0, 0, 255), ColorAuc(0, 0, 255, 255)};
        // Only the first of the two points is drawn, so pixel (40, 5) stays clear.
        points.mCount = 1;
        r.DrawPoints(points);

        r.SetColor(0, 255, 0, 255);
        // Half-pixel coordinates put the outline on pixel centres; only the outline is drawn, so
        // (35, 35) inside it stays clear.
        r.DrawRectangle(30.5f, 30.5f, 10, 10);

        Image image(2, 2);
        image.Clear(Image::Color(255, 255, 0, 255));
        r.DrawImage(&image, 50, 50);

        // The static DrawLine carries its own width and colour and does not use the SetColor
        // state.
        RendererGl::DrawLine(2, 60, 20, 60, 1, 255, 0, 255, 255);
        // glFinish makes sure every queued command has executed before the pixels are read.
        glFinish();

        QCOMPARE(read_pixel(10, 20), QColor(255, 0, 0, 255));
        QCOMPARE(read_pixel(40, 5), QColor(0, 0, 0, 0)); // beyond the count
        QCOMPARE(read_pixel(30, 35), QColor(0, 255, 0, 255));
        QCOMPARE(read_pixel(35, 35), QColor(0, 0, 0, 0));
        QCOMPARE(read_pixel(51, 51), QColor(255, 255, 0, 255));
        // A line on a row boundary lands on one of its two rows.
        const QColor line =
            read_pixel(10, 60) == QColor(0, 0, 0, 0) ? read_pixel(10, 59) : read_pixel(10, 60);
        QCOMPARE(line, QColor(255, 0, 255, 255));
    }

private:
    std::unique_ptr<QOpenGLContext> mContext;
    std::unique_ptr<QOffscreenSurface> mSurface;
    std::unique_ptr<QOpenGLFramebufferObject> mFbo;
};

int main(int argc, char** argv)
{
    // An X server of the test's own, with Mesa's software renderer, when none is at hand.
    std::unique_ptr<PrivateXServer> server;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        server = std::make_unique<PrivateXServer>("1280x800x24");
    setenv("LP_NUM_THREADS", "0", 0); // Mesa's software renderer without threads of its own
    QApplication app(argc, argv);
    TestRendererGl test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_renderer_gl.moc"
