#pragma once

#include <QCommonStyle>

// Draws dials as Qt's common style does, whatever the application style is; every other complex
// control goes to the style the dial had before.
class LabelDialStyle : public QCommonStyle
{
public:
    explicit LabelDialStyle(QStyle* baseStyle);

    void drawComplexControl(ComplexControl control, QStyleOptionComplex const* option, QPainter* painter,
                            QWidget const* widget = nullptr) const override;

private:
    QStyle* mpBaseStyle; // not owned
};
