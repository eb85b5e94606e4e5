#pragma once

#include <QCommonStyle>

// For item views: the base style's primitives without the focus rectangle.
class StyleNoFocusRect : public QCommonStyle
{
    Q_OBJECT
public:
    explicit StyleNoFocusRect(QStyle* base);

    void drawPrimitive(PrimitiveElement element, QStyleOption const* option, QPainter* painter,
                       QWidget const* widget = nullptr) const override;

private:
    QStyle* mpBaseStyle; // not owned
};
