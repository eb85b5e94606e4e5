#pragma once

#include <QProxyStyle>

// The application style: the base style without focus rectangles, focus frames, extra layout
// margins of buttons and boxes, or etched and dithered disabled text.
class GeneralStyle : public QProxyStyle
{
    Q_OBJECT
public:
    explicit GeneralStyle(QStyle* base = nullptr);

    void drawPrimitive(PrimitiveElement element, QStyleOption const* option, QPainter* painter,
                       QWidget const* widget = nullptr) const override;
    void drawControl(ControlElement element, QStyleOption const* option, QPainter* painter,
                     QWidget const* widget = nullptr) const override;
    QRect subElementRect(SubElement element, QStyleOption const* option,
                         QWidget const* widget = nullptr) const override;
    int styleHint(StyleHint hint, QStyleOption const* option = nullptr, QWidget const* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};
