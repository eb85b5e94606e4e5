#pragma once

// What the painter needs of the picture placed over the canvas (the front end owns it): whether a
// placement runs, what it places, and a way to abandon it.
class PlacedPicture
{
public:
    virtual ~PlacedPicture() = default;
    virtual bool IsActive() const = 0;
    // 1 while a layer is moved, 2 for an imported picture, 0 otherwise.
    virtual int GetMode() const = 0;
    // Abandons the placement; painter thread.
    virtual void Discard() = 0;
};
