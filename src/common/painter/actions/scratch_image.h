#pragma once

class Image;

// The pixels of the current bitmap layer as they were before the change being recorded. One
// image of the canvas size serves every bitmap undo step, so no step keeps a copy of a layer:
// a finished step compares it with the layer, and afterwards it takes the layer's new pixels.
// Used only from the painter thread.
class ScratchImage
{
public:
    ScratchImage();
    ~ScratchImage();

    ScratchImage(ScratchImage const&) = delete;
    ScratchImage& operator=(ScratchImage const&) = delete;

    // All pixels transparent afterwards.
    void Resize(int width, int height);
    // The same with the pixels of an image made beforehand (Image::TakeBuffer): asks for no memory.
    void TakeBuffer(Image& fresh);
    // All pixels and the clear colour of the source. A source of another size resizes the
    // scratch image to it first, so the copy never reads or writes past either buffer.
    void CopyFrom(Image const* source);

    Image* GetImage() const { return mpImage; }

private:
    Image* mpImage;
};

// The process-wide scratch image, made on first use and destroyed at exit.
ScratchImage& GetScratchImage();
