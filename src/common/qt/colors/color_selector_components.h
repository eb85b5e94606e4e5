#pragma once

#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPointF>

class ColorSelectorInterface;
class QPainter;

// A part of a colour selector that is not a widget: the selector places it, feeds it pointer
// positions and asks it to paint. Its background is cached and rebuilt pixel by pixel only when it
// is dirty or its size changed. It never knows its channels: every colour comes from the selector.
class ColorSelectorComponentInterface : public QObject
{
public:
    ColorSelectorComponentInterface(ColorSelectorInterface* selector, QObject* parent = nullptr);

    virtual void UpdateFromColor(QColor const& color) = 0;
    // Selects a component position and pushes the colour to the selector; true when it changed.
    virtual bool SetPosition(int x, int y) = 0;
    virtual void Paint(QPainter* painter) = 0;
    virtual void PaintMarker(QPainter* painter);
    virtual bool IsInside(int x, int y) const;

    void SetGeometry(int x, int y, int width, int height);
    void Draw(QPainter* painter);
    // A press at a selector position grabs the component: inside it, or on the marker's overhang.
    bool HitTest(int x, int y) const;
    // Selects the component position nearest to a selector position.
    bool MovePointer(int x, int y);

    ColorSelectorInterface* mpSelector;
    int mX = 0;
    int mY = 0;
    int mWidth = 2;
    int mHeight = 2;
    bool mDirty = true;
    double mMarkerX = 0.0;
    double mMarkerY = 0.0;
};

class ColorSelectorPointComponent : public ColorSelectorComponentInterface
{
public:
    using ColorSelectorComponentInterface::ColorSelectorComponentInterface;
    void UpdateFromColor(QColor const& color) override;
    bool SetPosition(int x, int y) override;

    QPointF mPoint;
};

class ColorSelectorValueComponent : public ColorSelectorComponentInterface
{
public:
    using ColorSelectorComponentInterface::ColorSelectorComponentInterface;
    void UpdateFromColor(QColor const& color) override;
    bool SetPosition(int x, int y) override;
    virtual int ValueFromPosition(int x, int y) const = 0;

    int mValue = 0;
    // The background does not depend on the point component's selection.
    bool mIndependent = false;
};

class ColorSelectorComponentRectangle : public ColorSelectorPointComponent
{
public:
    using ColorSelectorPointComponent::ColorSelectorPointComponent;
    void Paint(QPainter* painter) override;

    QPixmap mPixmap;
    int mPixmapWidth = 0;
    int mPixmapHeight = 0;

private:
    void UpdatePixmap();
};

class ColorSelectorComponentHSlider : public ColorSelectorValueComponent
{
public:
    using ColorSelectorValueComponent::ColorSelectorValueComponent;
    void Paint(QPainter* painter) override;
    int ValueFromPosition(int x, int y) const override;

    QPixmap mPixmap;
    int mPixmapWidth = 0;
    int mPixmapHeight = 0;
};

class ColorSelectorComponentVSlider : public ColorSelectorValueComponent
{
public:
    using ColorSelectorValueComponent::ColorSelectorValueComponent;
    void Paint(QPainter* painter) override;
    int ValueFromPosition(int x, int y) const override;

    QPixmap mPixmap;
    int mPixmapWidth = 0;
    int mPixmapHeight = 0;
};

class ColorSelectorComponentRing : public ColorSelectorValueComponent
{
public:
    using ColorSelectorValueComponent::ColorSelectorValueComponent;
    void Paint(QPainter* painter) override;
    bool IsInside(int x, int y) const override;
    int ValueFromPosition(int x, int y) const override;

    int OuterRadius() const;
    int InnerRadius() const;
    QPointF Center() const;

    QImage mImage;
    int mDiameter = 0;

private:
    void UpdateImage();
};
