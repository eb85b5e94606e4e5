/*
 * Implements the timeline's TimelineFields interface on top of a painter's field editor.
 * register_program installs a factory that builds one adapter per painter, and each override looks
 * the editor up through the painter at the moment it is called.
 */
#pragma once

#include "common/qt/timeline/timeline_fields.h"

#include <QPointer>
#include <memory>

class KestraFieldEditor;
class PainterQtInterface;

// The timeline's view of the light fields, through the painter's field editor.
class TimelineFieldsAdapter : public TimelineFields
{
public:
    explicit TimelineFieldsAdapter(PainterQtInterface* painter);
    ~TimelineFieldsAdapter() override;

    bool HasFieldSet() override;
    int GetFieldCount() override;
    Parameter* GetParameter(int field, Kind kind) override;
    std::vector<int> GetSelectedFields() override;
    void SetSelectionChangedHandler(std::function<void()> handler) override;
    void StartKeyframesAction(std::shared_ptr<std::set<int>> const& frames) override;
    void FinishKeyframesAction(std::shared_ptr<std::set<int>> const& frames) override;
    void SetKeyframes() override;
    bool RemoveKeyframes(int frame, bool dropCachedFrames) override;
    void BeginPreview() override;
    void EndPreview() override;
    bool HasLightFieldLayer() override;
    void ShowCachedFrame() override;
    void SetEditingEnabled(bool enabled) override;

private:
    // Null when the painter is gone or has no field editor; every public method checks this first.
    KestraFieldEditor* Editor() const;

    // A QPointer, so after the painter is destroyed it reads null and every method sees no editor.
    QPointer<PainterQtInterface> mpPainter;
    // Keeps the selection handler's registration; dropped with the adapter.
    std::shared_ptr<void> mSelectionRegistration;
};
