#pragma once

#include "common/painter/base/painting_thread.h"
#include "common/painter/core/mouse.h"
#include "common/painter/view/transform2d.h"

#include <memory>

class BrushVelk;
class EditorPath;
class ImageOneFrameVelk;
class Palette;
class SvgWriter;

// Repaints one editable layer from its stroke path by replaying the recorded stroke through a
// strand brush, point by point, at low priority. A request during a pass cuts it short before its
// next point; a quick pass with coarse steps follows, then one at the brush's own steps.
//
// The replay runs on a brush, pointer state, palette and one-frame image of the thread's own, set
// at each request from the painter's, so the painter keeps painting while a pass runs. While an
// SVG export is attached to the painter's brush at the request, the thread takes it over: the pass
// records the strands instead of painting and writes the document at its end.
class StrokeRepaintThread : public PaintingThread
{
    Q_OBJECT
public:
    explicit StrokeRepaintThread(PainterQtInterface* core, QObject* parent = nullptr);
    ~StrokeRepaintThread() override;

    // Called in the painter's thread.
    void RepaintStroke(bool highQuality, EditorPath const* pPath, int layerId, bool doCreateActionAfterRepaint);
    bool CanContinue() const;
    // The step count along a segment of a quick pass over a path of n points.
    static int QuickPassStepsAlong(int n);

protected:
    void run() override;

private:
    std::unique_ptr<EditorPath> mpPath;
    // The painter's settings at the newest request.
    std::unique_ptr<Palette> mpRequestPalette;
    std::unique_ptr<BrushVelk> mpRequestBrush;
    Mouse mRequestMouse;
    Transform2D mRequestTransform;
    std::unique_ptr<SvgWriter> mpRequestWriter;
    int mRequestExportDetailAcross = 0;
    int mRequestExportDetailAlong = 0;
    // The passes' own objects, used only by the thread.
    std::unique_ptr<Palette> mpPassPalette;
    std::unique_ptr<ImageOneFrameVelk> mpPassImage;
    Mouse mPassMouse;
    // Set when run has decided to return: a request then waits for the thread to end and starts it anew.
    bool mEnding = false;
};
