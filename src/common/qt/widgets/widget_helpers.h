#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QString>

class QAbstractButton;
class QLayout;
class QObject;
class QPoint;
class QSize;
class QTableView;

// Resizes the column to the width of the view's contents less the other columns (and a visible
// vertical scroll bar).
void stretch_column_to_fit(QTableView* view, int column);
// Gives the button's icon its active, disabled (grey, 3/4) and selected (grey, 1/2) looks, made
// from the icon's largest pixmap.
void add_icon_modes(QAbstractButton* button);
// Gives the button its design size (at 96 DPI, scaled by the DPI manager now and after every DPI
// change) as its least size, and lets it grow to what its text and icon need in the current font
// and style sheet: a layout never stretches it, and never cuts its text.
void fit_button_to_text(QAbstractButton* button, QSize const& designSize);
// Hides the widget of every item, last first; spacers and nested layouts are skipped.
void hide_layout_widgets(QLayout* layout);
// The object and its ancestors in Qt's debug notation, joined by " <- ".
QString object_chain_text(QObject* object);
// The colour of the screen pixel at a global point.
QColor screen_color_at(QPoint const& point);
// A transparent pixmap with the text drawn in the colour.
QPixmap text_pixmap(int width, int height, int flags, QString const& text, QColor const& color);

// The grey image of add_icon_modes: ((r + g + b) / 3) x factor in the colour channels and
// a x factor in alpha, truncated.
QImage icon_mode_image(QImage const& source, float factor);
