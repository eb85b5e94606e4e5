/*
 * Gives tests the editor of editable layers wired the way the painter wires it, and drives it with
 * a mouse. The constructor sets the viewport fixture's canvas and viewport and a mouse on a
 * FakePainter, builds a LayerManager over that painter, and builds an Editor over all of them. The
 * pointer helpers map canvas points through the viewport's canvas-to-viewport map, set the
 * editor's Mouse, and call the matching editor handler. Every action pushed to the painter's stack
 * adds its type to types, so tests can check which actions a gesture produced.
 */
#pragma once

#include "common/painter/actions/action.h"
#include "common/painter/actions/actions.h"
#include "common/painter/core/mouse.h"
#include "common/painter/layers/layer_editable.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/strand/editor_path.h"
#include "common/painter/tools/bounding_box_editor.h"
#include "common/painter/tools/editor.h"
#include "common/painter/tools/tool.h"
#include "common/painter/view/viewport.h"
#include "common/painter/view/viewport_fixture.h"
#include "support/fake_painter.h"

#include <memory>
#include <utility>
#include <vector>

// The editor of editable layers over a fake painter with a real layer manager (one editable layer,
// current), a viewport of the canvas's size at the given zoom and rotation, and the strand brush
// current. Pointer helpers take canvas coordinates and feed the editor's Mouse in widget pixels
// as the canvas widget does.
struct EditorHost
{
    ViewportFixture view;
    // Type of each action added to the painter's stack, in order, as an int; filled by the
    // callback set in the constructor.
    std::vector<int> types;
    FakePainter painter;
    std::unique_ptr<LayerManager> layers;
    // painterMouse is what the painter's GetMouse returns; mouse is a separate object given to the
    // editor, and only mouse is moved by the helpers.
    Mouse painterMouse;
    Mouse mouse;
    LayerEditable* layer = nullptr;
    std::unique_ptr<Editor> editor;

    explicit EditorHost(float zoom = 1.0f, float rotation = 0.0f, int width = 800, int height = 600)
        : view(float(width), float(height), width, height)
    {
        painter.mActions.AddCallback(any_thread(), [this](Action* a) { types.push_back(int(a->GetType())); });
        painter.mpCanvas = &view.canvas;
        painter.mpViewport = view.viewport.get();
        painter.mpMouse = &painterMouse;
        layers = std::make_unique<LayerManager>(&painter);
        painter.mpLayerManager = layers.get();
        layer = static_cast<LayerEditable*>(layers->AddNewLayerEditable());
        layers->SetCurrentLayerById(layer->GetId(), true);
        view.viewport->OnResize(width, height, 0, 0);
        view.viewport->SetScale(zoom);
        // A rotation of zero leaves the viewport's rotation untouched.
        if (rotation != 0.0f)
            view.viewport->SetRotation(rotation);
        // Applies the size, scale and rotation set above, so Screen maps with them.
        view.viewport->Update();
        editor = std::make_unique<Editor>(&painter, &mouse, layers.get(), view.viewport.get());
        // The painter hands this editor out through GetEditor; the destructor clears it first, so
        // the painter never returns an editor that is being destroyed.
        painter.mpEditor = editor.get();
        painter.mTools.SetCurrentTool(ToolId::STRAND_BRUSH);
        editor->SetEditedLayer(layer);
    }
    ~EditorHost() { painter.mpEditor = nullptr; }

    EditorPath* Path() { return layer->GetPath(); }

    // Points given in canvas coordinates; snap points as listed (the two ends are snaps anyway).
    void SetPoints(std::vector<std::pair<float, float>> const& points, std::vector<int> const& snaps = {})
    {
        // The path's points are replaced wholesale, each with pressure 0.5. Snap indices are not
        // range-checked. For three points and no snaps, points 0 and 2 become snaps.
        Path()->mPoints.clear();
        for (auto const& p : points) {
            EditorPathPoint q;
            q.x = p.first;
            q.y = p.second;
            q.pressure = 0.5f;
            Path()->mPoints.push_back(q);
        }
        for (int i : snaps)
            Path()->mPoints[size_t(i)].isSnap = true;
        if (!points.empty()) {
            Path()->mPoints.front().isSnap = true;
            Path()->mPoints.back().isSnap = true;
        }
        // Rebuilds the spline from the new points, sets the layer again and refreshes both box
        // editors from the path and strands, so they match it.
        EditorPath::BuildSpline(11, Path()->mPoints, &Path()->mSpline, 0);
        editor->SetEditedLayer(layer);
        layer->GetPathBoxEditor()->UpdateFromObject();
        layer->GetStrandsBoxEditor()->UpdateFromObject();
    }

    // Canvas point to widget pixels, through the viewport's current map.
    Coord2d<float> Screen(float x, float y) { return view.viewport->GetCanvasToViewport().Map(x, y); }

    void Hover(float x, float y)
    {
        const Coord2d<float> s = Screen(x, y);
        // A hover moves the pointer without touching the button.
        mouse.SetPosition(s.x, s.y);
        editor->MouseMove();
    }
    void Press(float x, float y)
    {
        const Coord2d<float> s = Screen(x, y);
        mouse.SetPosition(s.x, s.y);
        mouse.SetButton(1);
        // The press position is truncated to whole pixels while the position keeps its fraction,
        // so 120.7 gives a press at 120 and a position of 120.7.
        mouse.SetPressPosition(int(s.x), int(s.y));
        editor->MousePress();
    }
    void Move(float x, float y)
    {
        const Coord2d<float> s = Screen(x, y);
        mouse.SetPosition(s.x, s.y);
        editor->MouseMove();
    }
    void Release(float x, float y)
    {
        const Coord2d<float> s = Screen(x, y);
        mouse.SetPosition(s.x, s.y);
        // The button reads 0 before the editor handles the release.
        mouse.SetButton(0);
        mouse.SetReleasePosition(int(s.x), int(s.y));
        editor->MouseRelease();
    }
    // A whole click at one place.
    void Click(float x, float y)
    {
        // The editor sees a move to the point before the press, as a real pointer gives it.
        Hover(x, y);
        Press(x, y);
        Release(x, y);
    }

    // The undo stack whose additions fill types.
    Actions& Stack() { return painter.mActions; }
};
