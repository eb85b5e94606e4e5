// Draws the tutorial's pages at build time: 1200 x 700 pictures of the window's main controls, each
// control named and numbered, with a line on what it does. The build writes them into the folder
// "Tutorial" next to the program, where the tutorial reads its pages.
//
//   draw_tutorial_pages <output folder> <font file>
//
// The controls are drawn in the program's own colours (the dark panels, the amber accent, the
// Ubuntu font); the light in the pictures is drawn here too, from bright threads over the program's
// default gradient, which comes from the painting framework, as the program holds and draws it.
#include "common/painter/image/gradient.h"
#include "common/painter/image/gradient_drawing.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
// Every page is 1200 x 700, and the layouts below place controls and callouts in absolute pixels
// of this size.
constexpr int kWidth = 1200;
constexpr int kHeight = 700;

// kAccent fills checked buttons and the open File menu title; kAccentLight draws page titles,
// callouts, the slider handle and keyframe diamonds.
QColor const kBackground(0x26, 0x26, 0x26);
QColor const kPanel(0x39, 0x39, 0x39);
QColor const kPanelDark(0x2c, 0x2c, 0x2c);
QColor const kTitleBar(0x30, 0x30, 0x30);
QColor const kText(0xd0, 0xd0, 0xd0);
QColor const kDim(0x9a, 0x9a, 0x9a);
QColor const kButton(0x4a, 0x4a, 0x4a);
QColor const kBorder(0x2a, 0x2a, 0x2a);
QColor const kAccent(0xcc, 0x8b, 0x1c);
QColor const kAccentLight(0xd7, 0x93, 0x1e);
QColor const kSelection(0x30, 0x8c, 0xc6);

// font() builds every font from this family, so main replaces it with the loaded font's family
// before any page is drawn; if loading fails it keeps this name.
QString gFamily = "Ubuntu";

// The program's default gradient: a base colour of alpha 0 gives it.
Gradient const& default_gradient()
{
    // Built once on first use and shared by the ramp and by the stop colours on the gradient page.
    static Gradient const gradient(QColor(0, 0, 0, 0));
    return gradient;
}

// The default gradient's ramp drawn by the program, of the width given.
QImage gradient_ramp(int width, int height = 1)
{
    // A width below 2 is raised to 2 and a height below 1 to 1, so the ramp is never empty.
    QImage ramp(std::max(2, width), std::max(1, height), QImage::Format_ARGB32);
    draw_gradient(default_gradient(), &ramp, true);
    return ramp;
}

// The default gradient at t, from its darkest (0) to its brightest (1) end.
QColor gradient_at(double t)
{
    // The ramp is drawn once at 1024 pixels and t picks column round(t * 1023), clamped to
    // 0..1023: t = 0.25 gives 255.75, so column 256, and any t outside 0..1 gives an end colour.
    static QImage const ramp = gradient_ramp(1024);
    return ramp.pixelColor(qBound(0, qRound(t * (ramp.width() - 1)), ramp.width() - 1), 0);
}

QFont font(int pixels, bool bold = false)
{
    QFont f(gFamily);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// A small generator, so the pages come out the same at every build.
struct Random
{
    quint32 state = 12345;
    double Next()
    {
        // A linear congruential step that wraps modulo 2^32. Next keeps the top 24 bits and
        // divides by 2^24, so it returns values in [0, 1). From the default state 12345 the first
        // value is 342,300 / 16,777,216, about 0.0204.
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 24);
    }
};

// Light in the manner of the program's pictures: thin bright threads bent around field points,
// added up, so that where they cross the light grows towards the gradient's bright end.
void draw_light(QPainter& p, QRectF const& area, std::vector<QPointF> const& fields, int threads, quint32 seed)
{
    // Drawing state is saved and restored around the clip, the additive mode and the hints, so the
    // page's painter comes out as it went in.
    p.save();
    p.setClipRect(area);
    p.fillRect(area, QColor(8, 6, 12));
    // Plus adds each thread's colour to what lies under it, so crossings grow brighter.
    p.setCompositionMode(QPainter::CompositionMode_Plus);
    p.setRenderHint(QPainter::Antialiasing);
    Random random;
    // Each thread takes exactly eight values from the generator in a fixed order: radius, start,
    // sweep, squash, tilt, colour, alpha and width. The seed alone therefore fixes the picture,
    // and changing any draw changes every later thread.
    random.state = seed;
    for (int i = 0; i < threads; ++i) {
        // Threads go round the fields in turn, thread i to field i modulo the count, so fields
        // must not be empty.
        const QPointF& centre = fields[size_t(i) % fields.size()];
        // The radius runs from 0.0675 to 0.45 of the area's width; for the 420-wide render area
        // that is 28.35 to 189 pixels.
        const double radius = (0.15 + 0.85 * random.Next()) * area.width() * 0.45;
        const double start = random.Next() * 2.0 * M_PI;
        // The arc sweeps 0.4π to 1.8π radians (72 to 324 degrees), and squash flattens the
        // vertical axis to between 0.35 and 1 of the radius.
        const double sweep = (0.4 + random.Next() * 1.4) * M_PI;
        const double squash = 0.35 + random.Next() * 0.65;
        const double tilt = random.Next() * M_PI;
        QPainterPath path;
        // 49 points, for k = 0..48: the first starts the path and the rest join it with straight
        // lines.
        for (int k = 0; k <= 48; ++k) {
            const double a = start + sweep * k / 48.0;
            // A spiral that tightens towards the field.
            const double r = radius * (1.0 - 0.35 * k / 48.0);
            const double x = r * std::cos(a);
            const double y = r * std::sin(a) * squash;
            // Each point of the flattened ellipse around the origin is turned by tilt and moved to
            // the field's centre; at k = 48 the radius has shrunk to 0.65 of its start.
            const QPointF q(centre.x() + x * std::cos(tilt) - y * std::sin(tilt),
                            centre.y() + x * std::sin(tilt) + y * std::cos(tilt));
            if (k == 0)
                path.moveTo(q);
            else
                path.lineTo(q);
        }
        // Colours come from the upper three quarters of the default gradient, with alpha 30..89
        // and pen width 0.6..2.0, so one thread alone stays faint and brightness comes from
        // overlap.
        QColor c = gradient_at(0.25 + 0.75 * random.Next());
        c.setAlpha(30 + int(random.Next() * 60));
        p.setPen(QPen(c, 0.6 + random.Next() * 1.4));
        p.drawPath(path);
    }
    p.restore();
}

// Owns one page's image and the painter drawing on it. The constructor paints the backdrop, title
// and subtitle, the drawing methods add controls over them, and Save must come last.
class Page
{
public:
    Page(QString const& title, QString const& subtitle)
        : mImage(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied)
        , mPainter(&mImage)
    {
        QLinearGradient back(0, 0, 0, kHeight);
        back.setColorAt(0.0, QColor(0x30, 0x30, 0x30));
        back.setColorAt(1.0, kBackground);
        mPainter.fillRect(mImage.rect(), back);
        mPainter.setRenderHint(QPainter::Antialiasing);
        mPainter.setRenderHint(QPainter::TextAntialiasing);
        mPainter.setPen(kAccentLight);
        mPainter.setFont(font(34, true));
        mPainter.drawText(QPointF(48, 66), title);
        mPainter.setPen(kText);
        mPainter.setFont(font(17));
        // The subtitle wraps inside a 1060 x 48 box whose top-left corner is at (48, 80).
        mPainter.drawText(QRectF(48, 80, 1060, 48), Qt::TextWordWrap, subtitle);
    }

    // Gives page functions the painter for free drawing. Settings they change on it stay for the
    // calls that follow, unlike the methods here, each of which saves and restores.
    QPainter& P() { return mPainter; }

    bool Save(QString const& path)
    {
        // Ending the painter first finishes drawing into the image; after Save nothing more can be
        // drawn, and the result says whether the file was written.
        mPainter.end();
        return mImage.save(path);
    }

    // A dock as the window shows it: a title bar with the dock's name over the panel.
    QRectF Dock(QRectF const& r, QString const& title)
    {
        mPainter.save();
        mPainter.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
        mPainter.setBrush(kPanel);
        mPainter.drawRect(r);
        const QRectF bar(r.left(), r.top(), r.width(), 22);
        mPainter.fillRect(bar.adjusted(1, 1, 0, 0), kTitleBar);
        mPainter.setPen(kText);
        mPainter.setFont(font(12));
        mPainter.drawText(bar, Qt::AlignCenter, title);
        mPainter.restore();
        // The inner area lies 6 pixels in from the sides and bottom and 28 below the top, under
        // the 22-pixel bar: Dock(60, 160, 420, 250) returns (66, 188) sized 408 x 216.
        return r.adjusted(6, 28, -6, -6);
    }

    void Label(QPointF const& at, QString const& text, QColor const& colour = kText, int size = 13)
    {
        mPainter.save();
        mPainter.setPen(colour);
        mPainter.setFont(font(size));
        mPainter.drawText(at, text);
        mPainter.restore();
    }

    // With a glyph, the glyph is drawn in the button inset by 5 and 4 pixels and the text is not
    // drawn. Without one, the text is centred, and it is dark on a checked amber button.
    void Button(QRectF const& r, QString const& text, bool checked = false,
                std::function<void(QPainter&, QRectF const&)> const& glyph = {})
    {
        mPainter.save();
        mPainter.setPen(QPen(kBorder, 1));
        mPainter.setBrush(checked ? kAccent : kButton);
        mPainter.drawRoundedRect(r, 2, 2);
        if (glyph) {
            glyph(mPainter, r.adjusted(5, 4, -5, -4));
        } else {
            mPainter.setPen(checked ? QColor(0x20, 0x20, 0x20) : kText);
            mPainter.setFont(font(13));
            mPainter.drawText(r, Qt::AlignCenter, text);
        }
        mPainter.restore();
    }

    void Field(QRectF const& r, QString const& text, bool arrows = false)
    {
        mPainter.save();
        mPainter.setPen(QPen(QColor(0x23, 0x23, 0x23), 1));
        mPainter.setBrush(kPanelDark);
        mPainter.drawRoundedRect(r, 2, 2);
        mPainter.setPen(kText);
        mPainter.setFont(font(13));
        // With arrows the text stops 14 pixels short of the right edge, clearing the triangles
        // centred 9 pixels in; otherwise it stops 4 short.
        mPainter.drawText(r.adjusted(5, 0, arrows ? -14 : -4, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
        if (arrows) {
            const double x = r.right() - 9;
            const double y = r.center().y();
            mPainter.setBrush(kText);
            mPainter.setPen(Qt::NoPen);
            mPainter.drawPolygon(QPolygonF({QPointF(x - 4, y - 1), QPointF(x + 4, y - 1), QPointF(x, y - 6)}));
            mPainter.drawPolygon(QPolygonF({QPointF(x - 4, y + 1), QPointF(x + 4, y + 1), QPointF(x, y + 6)}));
        }
        mPainter.restore();
    }

    void Combo(QRectF const& r, QString const& text)
    {
        // Drawn as a plain field, then one down triangle 10 pixels in from the right; Field has
        // already restored the painter before this save.
        Field(r, text);
        mPainter.save();
        mPainter.setBrush(kText);
        mPainter.setPen(Qt::NoPen);
        const double x = r.right() - 10;
        const double y = r.center().y();
        mPainter.drawPolygon(QPolygonF({QPointF(x - 4, y - 2), QPointF(x + 4, y - 2), QPointF(x, y + 3)}));
        mPainter.restore();
    }

    // A horizontal slider with its value box.
    void Slider(QRectF const& r, double value, QString const& number)
    {
        mPainter.save();
        // The groove takes the width less 40 pixels, and value 0..1 places the 10-pixel handle
        // along it. The 32-wide value box sits at the right end, leaving an 8-pixel gap.
        const QRectF groove(r.left(), r.center().y() - 2, r.width() - 40, 4);
        mPainter.setPen(Qt::NoPen);
        mPainter.setBrush(QColor(0x2a, 0x2a, 0x2a));
        mPainter.drawRoundedRect(groove, 2, 2);
        mPainter.setBrush(kAccentLight);
        const double x = groove.left() + value * groove.width();
        mPainter.drawRoundedRect(QRectF(x - 5, r.center().y() - 6, 10, 12), 3, 3);
        mPainter.restore();
        Field(QRectF(r.right() - 32, r.top(), 32, r.height()), number);
    }

    // A numbered mark by a control (with a line to the control when one is given) and the same
    // number before the control's name and its line of text.
    void Callout(int number, QPointF const& mark, QPointF const& textAt, QString const& name, QString const& text,
                 double textWidth = 440, QPointF const& control = QPointF(-1, -1))
    {
        mPainter.save();
        // The default control (-1, -1) means no leader line. Only a negative x is tested, so any
        // control with x >= 0 gets the line and its end dot.
        if (control.x() >= 0) {
            mPainter.setPen(QPen(kAccentLight, 1.5));
            mPainter.drawLine(mark, control);
            mPainter.setBrush(kAccentLight);
            mPainter.drawEllipse(control, 2.5, 2.5);
        }
        // There are two numbered discs: one at the mark, one beside the text at textAt + (13, 13).
        // The name follows 34 pixels right of textAt, and the text wraps in a textWidth x 60 box
        // below it.
        Disc(number, mark);
        Disc(number, textAt + QPointF(13, 13));
        mPainter.setPen(kAccentLight);
        mPainter.setFont(font(17, true));
        mPainter.drawText(textAt + QPointF(34, 19), name);
        mPainter.setPen(kText);
        mPainter.setFont(font(15));
        mPainter.drawText(QRectF(textAt.x() + 34, textAt.y() + 26, textWidth, 60), Qt::TextWordWrap, text);
        mPainter.restore();
    }

private:
    // Changes the painter without saving it, so it is called only inside Callout's save and
    // restore.
    void Disc(int number, QPointF const& at)
    {
        mPainter.setPen(QPen(QColor(0x20, 0x20, 0x20), 1.5));
        mPainter.setBrush(kAccentLight);
        mPainter.drawEllipse(at, 12, 12);
        mPainter.setPen(QColor(0x20, 0x20, 0x20));
        mPainter.setFont(font(14, true));
        mPainter.drawText(QRectF(at.x() - 12, at.y() - 12, 24, 24), Qt::AlignCenter, QString::number(number));
    }

    // mImage must stay declared before mPainter: the constructor gives the painter the image's
    // address, and members are built in declaration order.
    QImage mImage;
    QPainter mPainter;
};

// Glyphs of the icon buttons.
void glyph_play(QPainter& p, QRectF const& r)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kText);
    const QPointF c = r.center();
    p.drawPolygon(QPolygonF({c + QPointF(-5, -7), c + QPointF(-5, 7), c + QPointF(7, 0)}));
}
void glyph_plus(QPainter& p, QRectF const& r)
{
    p.setPen(QPen(kText, 2));
    const QPointF c = r.center();
    p.drawLine(c + QPointF(-6, 0), c + QPointF(6, 0));
    p.drawLine(c + QPointF(0, -6), c + QPointF(0, 6));
}
void glyph_minus(QPainter& p, QRectF const& r)
{
    p.setPen(QPen(kText, 2));
    const QPointF c = r.center();
    p.drawLine(c + QPointF(-6, 0), c + QPointF(6, 0));
}
void glyph_dice(QPainter& p, QRectF const& r)
{
    p.setPen(QPen(kText, 1.5));
    p.setBrush(Qt::NoBrush);
    const QPointF c = r.center();
    p.drawRoundedRect(QRectF(c.x() - 8, c.y() - 8, 16, 16), 3, 3);
    p.setBrush(kText);
    for (QPointF d : {QPointF(-4, -4), QPointF(0, 0), QPointF(4, 4)})
        p.drawEllipse(c + d, 1.5, 1.5);
}
void glyph_film(QPainter& p, QRectF const& r)
{
    p.setPen(QPen(kText, 1.5));
    p.setBrush(Qt::NoBrush);
    const QPointF c = r.center();
    p.drawRect(QRectF(c.x() - 10, c.y() - 7, 20, 14));
    p.drawPolygon(QPolygonF({c + QPointF(-3, -4), c + QPointF(-3, 4), c + QPointF(4, 0)}));
}
// A diamond with a short horizontal bar beside it; with add, a vertical stroke through the bar's
// middle at (8, 5) makes the bar a plus.
void glyph_key(QPainter& p, QRectF const& r, bool add)
{
    const QPointF c = r.center();
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
    p.setBrush(kAccentLight);
    p.drawPolygon(QPolygonF({c + QPointF(-2, -7), c + QPointF(5, 0), c + QPointF(-2, 7), c + QPointF(-9, 0)}));
    p.setPen(QPen(kText, 2));
    p.drawLine(c + QPointF(5, 5), c + QPointF(11, 5));
    if (add)
        p.drawLine(c + QPointF(8, 2), c + QPointF(8, 8));
}
// direction 1 points the triangle right and -1 left. The optional 2-pixel bar sits just past the
// tip either way: from c.x + 5 going right, from c.x - 7 going left.
void glyph_step(QPainter& p, QRectF const& r, int direction, bool bar)
{
    const QPointF c = r.center();
    p.setPen(Qt::NoPen);
    p.setBrush(kText);
    const double d = direction;
    p.drawPolygon(QPolygonF({c + QPointF(-5 * d, -6), c + QPointF(-5 * d, 6), c + QPointF(5 * d, 0)}));
    if (bar)
        p.drawRect(QRectF(c.x() + 5 * d - (d > 0 ? 0 : 2), c.y() - 6, 2, 12));
}
// Takes a centre rather than a rectangle, so Button needs a lambda to use it.
void glyph_eye(QPainter& p, QPointF const& c)
{
    p.setPen(QPen(kText, 1.5));
    p.setBrush(Qt::NoBrush);
    QPainterPath eye;
    eye.moveTo(c + QPointF(-8, 0));
    eye.quadTo(c + QPointF(0, -8), c + QPointF(8, 0));
    eye.quadTo(c + QPointF(0, 8), c + QPointF(-8, 0));
    p.drawPath(eye);
    p.setBrush(kText);
    p.drawEllipse(c, 2.5, 2.5);
}
// An arc over the upper half (angles in sixteenths of a degree, 0 to 180 * 16) above a filled
// body, in the dim colour.
void glyph_lock(QPainter& p, QPointF const& c)
{
    p.setPen(QPen(kDim, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(c.x() - 4, c.y() - 9, 8, 10), 0, 180 * 16);
    p.setBrush(kDim);
    p.drawRect(QRectF(c.x() - 5, c.y() - 3, 10, 8));
}

// Page 1: what the window holds.
bool page_window(QString const& path)
{
    // Draws a small picture of the whole window: menu bar, left and right panel columns, the
    // timeline along the bottom and the canvas between them, then four callouts in the column at x
    // = 790.
    Page page("Welcome to Halvane",
              "Halvane paints with light. Fields shape the light, the field brush renders it iteration after "
              "iteration, and a nine-stop gradient colours it. The next pages show the main controls.");
    QPainter& p = page.P();
    const QRectF window(48, 150, 700, 450);
    p.fillRect(window, QColor(0x1e, 0x1e, 0x1e));
    p.setPen(QPen(QColor(0x55, 0x55, 0x55), 1));
    p.drawRect(window);
    p.fillRect(QRectF(window.left(), window.top(), window.width(), 20), QColor(0x2f, 0x2f, 0x2f));
    page.Label(window.topLeft() + QPointF(8, 15), "File   Edit   Scene   Filter   View   Window   Help", kText, 12);
    const QRectF left(window.left() + 2, window.top() + 22, 150, 360);
    const QRectF right(window.right() - 172, window.top() + 22, 170, 360);
    const QRectF bottom(window.left() + 2, window.bottom() - 64, window.width() - 4, 62);
    // The canvas fills the gap between the columns and above the timeline; with these numbers it
    // is 368 x 358 at (204, 174).
    const QRectF canvas(left.right() + 4, window.top() + 24, right.left() - left.right() - 8, bottom.top() - window.top() - 28);
    draw_light(p, canvas, {canvas.center() + QPointF(-40, 10), canvas.center() + QPointF(60, -30),
                           canvas.center() + QPointF(10, 60)},
               900, 7);
    // Splits a column evenly among the named panels, each 3 pixels short of its share to leave a
    // gap: the left column's 360 pixels give five panels of 72.
    auto stack = [&](QRectF const& column, QStringList const& names) {
        const double h = column.height() / names.size();
        for (int i = 0; i < names.size(); ++i) {
            const QRectF r(column.left(), column.top() + i * h, column.width(), h - 3);
            p.fillRect(r, kPanel);
            p.fillRect(QRectF(r.left(), r.top(), r.width(), 16), kTitleBar);
            page.Label(QPointF(r.left() + 6, r.top() + 12), names[i], kText, 11);
        }
    };
    stack(left, {"Scene", "Parameters", "Modifiers", "Contrast Curve", "Filter"});
    stack(right, {"Navigator", "Palette", "Layers"});
    p.fillRect(bottom, kPanel);
    p.fillRect(QRectF(bottom.left(), bottom.top(), bottom.width(), 16), kTitleBar);
    page.Label(QPointF(bottom.left() + 6, bottom.top() + 12), "Timeline", kText, 11);

    const double x = 790;
    // These callouts have no control point, so they draw no leader lines; their marks sit inside
    // the drawn panels.
    page.Callout(1, QPointF(canvas.center().x(), canvas.top() + 20), QPointF(x, 150), "The canvas",
                 "The picture, and the fields over it while you edit them.", 340);
    page.Callout(2, QPointF(left.right() - 18, left.top() + 40), QPointF(x, 240), "Scene and field panels",
                 "Render, the fields' values, their variations, the contrast and the filters.", 340);
    page.Callout(3, QPointF(right.right() - 18, right.top() + 40), QPointF(x, 330), "Navigator, Palette, Layers",
                 "The view's zoom, the gradient that colours the light, and the layers.", 340);
    page.Callout(4, QPointF(bottom.right() - 18, bottom.center().y() + 8), QPointF(x, 420), "Timeline",
                 "Keyframes that animate the fields over time.", 340);
    page.Label(QPointF(x, 540), "Tab hides and shows every panel.", kDim, 15);
    page.Label(QPointF(x, 564), "Every panel can be moved, floated or closed;", kDim, 15);
    page.Label(QPointF(x, 586), "the Window menu brings it back.", kDim, 15);
    return page.Save(path);
}

// Page 2: rendering, in the Scene panel.
bool page_render(QString const& path)
{
    Page page("Rendering the light",
              "The field brush renders the light iteration after iteration: the picture grows finer until the "
              "step reaches its target. Every change of a field starts the render again.");
    QPainter& p = page.P();
    // The Scene dock's inner area is (66, 188) sized 408 x 216, and every control below is placed
    // from its top-left corner.
    const QRectF inner = page.Dock(QRectF(60, 160, 420, 250), "Scene");
    const double x0 = inner.left();
    const double y0 = inner.top();
    page.Label(QPointF(x0, y0 + 22), "Fields");
    page.Field(QRectF(x0 + 58, y0 + 6, 44, 24), "4", true);
    page.Button(QRectF(x0 + 110, y0 + 6, 34, 24), "", false, glyph_plus);
    page.Button(QRectF(x0 + 148, y0 + 6, 34, 24), "", false, glyph_minus);
    page.Button(QRectF(x0 + 186, y0 + 6, 80, 24), "Edit");
    page.Button(QRectF(x0 + 270, y0 + 6, 34, 24), "", false, glyph_dice);
    page.Button(QRectF(x0, y0 + 50, 190, 30), "Render", true);
    page.Button(QRectF(x0 + 196, y0 + 50, 60, 30), "", false, glyph_film);
    page.Label(QPointF(x0, y0 + 118), "Step");
    page.Label(QPointF(x0 + 92, y0 + 118), "2006 /");
    page.Field(QRectF(x0 + 140, y0 + 100, 80, 24), "5000", true);
    page.Label(QPointF(x0, y0 + 164), "Raster");
    page.Combo(QRectF(x0 + 58, y0 + 146, 50, 24), "1");

    draw_light(p, QRectF(60, 440, 420, 170),
               {QPointF(180, 520), QPointF(330, 500), QPointF(260, 560)}, 700, 11);
    page.Label(QPointF(60, 632), "The light after a few thousand iterations.", kDim, 13);

    const double x = 540;
    // The marks line up 14 pixels inside the dock's right edge. Each callout's control point is
    // set by hand on the control it names, so moving a control means moving its control point too.
    const double marks = inner.right() - 14;
    page.Callout(1, QPointF(marks, y0 + 44), QPointF(x, 150), "Render",
                 "Starts and stops the render of the picture (Scene menu: Render Image).", 440,
                 QPointF(x0 + 150, y0 + 52));
    page.Callout(2, QPointF(marks, y0 + 78), QPointF(x, 230), "Render Animation",
                 "Plays the timeline and renders every frame of it.", 440, QPointF(x0 + 256, y0 + 72));
    page.Callout(3, QPointF(marks, y0 + 112), QPointF(x, 310), "Step",
                 "The iterations done and the target: the render stops there. A higher target gives finer light.",
                 440, QPointF(x0 + 220, y0 + 112));
    page.Callout(4, QPointF(marks, y0 + 158), QPointF(x, 400), "Raster",
                 "The render quality: a coarser raster renders faster while you try things.", 440,
                 QPointF(x0 + 108, y0 + 158));
    // Fields is numbered last although its row is the top one, because the text column runs down
    // from y = 150 in number order.
    page.Callout(5, QPointF(marks, y0 + 18), QPointF(x, 480), "Fields",
                 "How many fields shape the light: add one, remove the selected ones, or scatter them at random.",
                 440, QPointF(x0 + 304, y0 + 18));
    return page.Save(path);
}

// Page 3: the fields on the canvas.
bool page_fields(QString const& path)
{
    Page page("Editing the fields on the canvas",
              "Edit (E) shows the fields over the picture. Each field is a point with three handles; drag them "
              "and the light follows.");
    QPainter& p = page.P();
    // The three field centres are also the light's field points, so the light bends around the
    // drawn fields.
    const QRectF canvas(48, 150, 640, 440);
    const QPointF a(230, 330), b(470, 300), c(380, 470);
    draw_light(p, canvas, {a, b, c}, 800, 23);
    // Draws one field: a ring of the given radius, and handle lines up, down and right to the
    // ring. Over them go a translucent 25-pixel disc and 8 x 8 handles at the centre and at each
    // line's end. A selected field is blue, the others grey.
    auto field = [&p](QPointF const& centre, double ring, double up, double down, bool selected) {
        const QColor colour = selected ? QColor(100, 160, 240) : QColor(170, 170, 170);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(colour, 2));
        p.drawEllipse(centre, ring, ring);
        p.setPen(QPen(colour, 1));
        p.drawLine(centre, centre + QPointF(0, -up));
        p.drawLine(centre, centre + QPointF(0, down));
        p.drawLine(centre, centre + QPointF(ring, 0));
        QColor disc = colour;
        disc.setAlpha(110);
        p.setPen(Qt::NoPen);
        p.setBrush(disc);
        p.drawEllipse(centre, 25, 25);
        p.setBrush(colour);
        for (QPointF h : {centre, centre + QPointF(0, -up), centre + QPointF(0, down), centre + QPointF(ring, 0)})
            p.drawRect(QRectF(h.x() - 4, h.y() - 4, 8, 8));
    };
    field(a, 70, 90, 60, true);
    field(b, 50, 60, 80, false);
    field(c, 40, 50, 45, false);
    // A band being dragged over empty canvas.
    const QRectF band(540, 390, 120, 150);
    p.setPen(QPen(QColor(230, 230, 230), 1, Qt::DashLine));
    p.setBrush(QColor(255, 255, 255, 30));
    p.drawRect(band);

    const double x = 720;
    // These control points follow field a's geometry: a + (70, 0) for its 70-pixel ring, (0, -90)
    // for its upper line and (0, 60) for its lower one. They must change with the call that draws
    // a.
    page.Callout(1, a + QPointF(-110, -40), QPointF(x, 150), "Move",
                 "Press a field's centre and drag it. A click selects it; Shift-click adds more.", 420, a);
    page.Callout(2, a + QPointF(110, -40), QPointF(x, 230), "Force",
                 "The handle on the ring: how strongly the field bends the light.", 420, a + QPointF(70, 0));
    page.Callout(3, a + QPointF(-70, -110), QPointF(x, 310), "Intensity",
                 "The upper handle: how bright the light is around the field.", 420, a + QPointF(0, -90));
    page.Callout(4, a + QPointF(-70, 100), QPointF(x, 390), "Cut-off",
                 "The lower handle: how far the field reaches.", 420, a + QPointF(0, 60));
    page.Callout(5, band.topLeft() + QPointF(-18, -18), QPointF(x, 470), "Select several",
                 "Drag a band over empty canvas; then scale and turn them by the box's handles. Del removes.", 420);
    page.Label(QPointF(x, 580), "The Parameters panel shows the same values as numbers:", kDim, 15);
    page.Label(QPointF(x, 602), "Position X, Position Y, Force, Intensity, Cut-off.", kDim, 15);
    page.Label(QPointF(48, 620), "The right button drags the view; the wheel zooms.", kDim, 15);
    return page.Save(path);
}

// Page 4: the gradient, in the Palette panel.
bool page_gradient(QString const& path)
{
    Page page("Colouring the light",
              "A gradient of nine stops colours the light: the faint light takes the first stops, the brightest "
              "the last. The Palette panel holds it.");
    QPainter& p = page.P();
    const QRectF inner = page.Dock(QRectF(60, 160, 440, 420), "Palette");
    const QRectF bar(inner.left() + 8, inner.top() + 10, inner.width() - 16, 34);
    // The ramp is drawn at the bar's own size rather than scaled from another image.
    p.drawImage(bar.topLeft(), gradient_ramp(qRound(bar.width()), qRound(bar.height())));
    for (int i = 0; i < 9; ++i) {
        // Each of the nine stop boxes takes a ninth of the bar less 2 pixels a side, and mColors
        // is read at indices 0..8. Stop 2 is outlined in the accent; callout 2 points at 2.5 / 9
        // of the bar, that stop's centre.
        const double w = bar.width() / 9.0;
        const QRectF stop(bar.left() + i * w + 2, bar.bottom() + 6, w - 4, 12);
        p.setPen(QPen(i == 2 ? kAccentLight : QColor(0x22, 0x22, 0x22), 2));
        p.setBrush(kPanelDark);
        p.drawRect(stop);
        p.setPen(QPen(default_gradient().mColors[size_t(i)], 3));
        p.drawLine(QPointF(stop.left() + 4, stop.center().y()), QPointF(stop.right() - 4, stop.center().y()));
    }
    double bx = inner.left() + 8;
    const double by = bar.bottom() + 34;
    // Makes a glyph that fades from grey to white or to black across the button, for the first two
    // fade buttons.
    auto ramp = [](bool toWhite) {
        return [toWhite](QPainter& q, QRectF const& r) {
            QLinearGradient l(r.topLeft(), r.topRight());
            l.setColorAt(0, QColor(120, 120, 120));
            l.setColorAt(1, toWhite ? Qt::white : Qt::black);
            q.fillRect(r.adjusted(1, 2, -1, -2), l);
        };
    };
    // Five buttons, 28 wide at 34-pixel steps from inner.left() + 8; callout 3 points at
    // inner.left() + 88, inside the third.
    const std::function<void(QPainter&, QRectF const&)> fades[] = {
        ramp(true), ramp(false),
        [](QPainter& q, QRectF const& r) {
            const QPointF c = r.center();
            q.setPen(Qt::NoPen);
            q.setBrush(kText);
            q.drawPolygon(QPolygonF({c + QPointF(-1, -6), c + QPointF(-1, 6), c + QPointF(-8, 0)}));
            q.drawPolygon(QPolygonF({c + QPointF(1, -6), c + QPointF(1, 6), c + QPointF(8, 0)}));
        },
        [](QPainter& q, QRectF const& r) {
            const QPointF c = r.center();
            q.setPen(QPen(kText, 1));
            q.setBrush(QColor(40, 40, 40));
            q.drawEllipse(c, 7, 7);
            q.setBrush(kText);
            q.drawPie(QRectF(c.x() - 7, c.y() - 7, 14, 14), 90 * 16, 180 * 16);
        },
        [](QPainter& q, QRectF const& r) {
            const QPointF c = r.center();
            q.setPen(QPen(kText, 2));
            q.drawLine(c + QPointF(-7, 0), c + QPointF(5, 0));
            q.drawLine(c + QPointF(5, 0), c + QPointF(1, -4));
            q.drawLine(c + QPointF(5, 0), c + QPointF(1, 4));
        }};
    for (auto const& glyph : fades) {
        page.Button(QRectF(bx, by, 28, 24), "", false, glyph);
        bx += 34;
    }
    for (int i = 0; i < 3; ++i) {
        const QPointF c(inner.right() - 110 + i * 44, by + 12);
        p.setPen(QPen(kText, 1.5));
        p.setBrush(kPanelDark);
        p.drawEllipse(c, 13, 13);
        // Each dial's needle points at -1 - i radians, so the three dials show different settings.
        p.drawLine(c, c + QPointF(7 * std::cos(-1.0 - i), 7 * std::sin(-1.0 - i)));
    }
    page.Label(QPointF(inner.right() - 128, by + 44), "Hue   Sat   Light", kDim, 12);
    const QRectF picker(inner.left() + 8, by + 60, inner.width() - 40, 130);
    // A colour field of seven hues at 60-degree steps across, darkened downwards by a
    // clear-to-black gradient laid over it.
    QLinearGradient hue(picker.topLeft(), picker.topRight());
    for (int i = 0; i <= 6; ++i)
        hue.setColorAt(i / 6.0, QColor::fromHsv((i * 60) % 360, 200, 220));
    p.fillRect(picker, hue);
    QLinearGradient shade(picker.topLeft(), picker.bottomLeft());
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor(0, 0, 0, 255));
    p.fillRect(picker, shade);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(picker.left() + 50, picker.top() + 40), 6, 6);
    const double sy = picker.bottom() + 12;
    // 24 swatches at 15-degree hue steps, 17 pixels apart, then four gradient swatches 102 pixels
    // apart below them.
    for (int i = 0; i < 24; ++i)
        p.fillRect(QRectF(inner.left() + 8 + i * 17, sy, 15, 15), QColor::fromHsv((i * 15) % 360, 170, 210));
    for (int i = 0; i < 4; ++i) {
        const QRectF swatch(inner.left() + 8 + i * 102, sy + 26, 96, 16);
        QLinearGradient s(swatch.topLeft(), swatch.topRight());
        s.setColorAt(0, QColor::fromHsv((i * 70 + 200) % 360, 220, 40));
        s.setColorAt(1, QColor::fromHsv((i * 70 + 240) % 360, 120, 250));
        p.fillRect(swatch, s);
    }

    const double x = 550;
    // With the dock at (60, 160) and 440 wide, the marks stand 22 pixels right of the inner area;
    // the bar is 34 tall from y = 198, by is 266 and sy is 468.
    const double marks = inner.right() + 22;
    page.Callout(1, QPointF(marks, bar.center().y()), QPointF(x, 150), "The gradient",
                 "Nine stops from the faintest light to the brightest; the picture changes at once.", 440,
                 QPointF(bar.right(), bar.center().y()));
    page.Callout(2, QPointF(marks, bar.bottom() + 30), QPointF(x, 240), "A stop",
                 "Click a stop, then pick its colour in the colour field below it.", 440,
                 QPointF(bar.left() + bar.width() * 2.5 / 9.0, bar.bottom() + 18));
    page.Callout(3, QPointF(inner.left() + 88, by + 52), QPointF(x, 330), "Fades and turns",
                 "Fade the gradient to white or black, flip it, invert it or shift its colours.", 440,
                 QPointF(inner.left() + 88, by + 24));
    page.Callout(4, QPointF(marks, by + 12), QPointF(x, 420), "Hue, Saturation, Lightness",
                 "Turn the whole gradient at once with the three dials.", 440, QPointF(inner.right() - 8, by + 12));
    page.Callout(5, QPointF(marks, sy + 34), QPointF(x, 510), "Colours and gradients",
                 "Keep colours and gradients in the lists and pick them again later.", 440,
                 QPointF(inner.right() - 14, sy + 34));
    return page.Save(path);
}

// Page 5: the layers.
bool page_layers(QString const& path)
{
    Page page("Layers",
              "The artwork is a stack of layers over a background colour. The light-field layer holds the fields "
              "and their light; a picture you import is placed on a layer of its own.");
    QPainter& p = page.P();
    const QRectF inner = page.Dock(QRectF(60, 160, 440, 300), "Layers");
    page.Label(QPointF(inner.left(), inner.top() + 18), "Blending");
    page.Combo(QRectF(inner.left() + 70, inner.top() + 2, inner.width() - 70, 24), "Normal");
    page.Label(QPointF(inner.left(), inner.top() + 50), "Opacity");
    page.Slider(QRectF(inner.left() + 70, inner.top() + 34, inner.width() - 70, 24), 1.0, "100");
    struct Row
    {
        QString name;
        bool selected;
        bool light;
    };
    // Only the row marked light gets a drawn thumbnail, 14 threads around its centre; the other
    // gets a grey box.
    const Row rows[] = {{"Halvane", true, true}, {"Image", false, false}};
    double y = inner.top() + 74;
    for (Row const& row : rows) {
        const QRectF r(inner.left(), y, inner.width(), 34);
        p.fillRect(r, row.selected ? kSelection : kPanel);
        glyph_eye(p, QPointF(r.left() + 14, r.center().y()));
        const QRectF thumb(r.left() + 32, r.top() + 5, 36, 24);
        if (row.light)
            draw_light(p, thumb, {thumb.center()}, 14, 5);
        else
            p.fillRect(thumb, QColor(0x55, 0x55, 0x55));
        page.Label(QPointF(r.left() + 80, r.center().y() + 5), row.name);
        glyph_lock(p, QPointF(r.right() - 44, r.center().y() + 1));
        page.Label(QPointF(r.right() - 30, r.center().y() + 5), "100");
        y += 36;
    }
    // The background row sits 6 pixels below the last layer row, and its eye is drawn as a checked
    // button.
    const QRectF bg(inner.left(), y + 6, inner.width(), 34);
    page.Button(QRectF(bg.left() + 2, bg.top() + 5, 24, 24), "", true,
                [](QPainter& q, QRectF const& r) { glyph_eye(q, r.center()); });
    p.fillRect(QRectF(bg.left() + 38, bg.top() + 5, 30, 24), Qt::black);
    page.Label(QPointF(bg.left() + 80, bg.center().y() + 5), "Background Color");

    const double x = 550;
    const double marks = inner.right() + 22;
    // Row centres: the first row starts 74 below the inner top and is 34 tall, so its centre is at
    // 91. Rows step by 36, so the second's centre is at 127.
    const double row1 = inner.top() + 91;
    const double row2 = inner.top() + 127;
    page.Callout(1, QPointF(marks, row1), QPointF(x, 150), "The light-field layer",
                 "Holds the fields and the light they shape. Click a layer to make it the current one.", 440,
                 QPointF(inner.right() - 2, row1));
    page.Callout(2, QPointF(inner.left() - 22, row2 + 40), QPointF(x, 240), "Show and lock",
                 "The eye hides or shows a layer; the lock beside its opacity keeps it from changes.", 440,
                 QPointF(inner.left() + 8, row2 + 6));
    page.Callout(3, QPointF(marks, inner.top() + 30), QPointF(x, 330), "Blending and Opacity",
                 "How the current layer mixes with the layers under it.", 440,
                 QPointF(inner.right() - 2, inner.top() + 30));
    page.Callout(4, QPointF(marks, row2), QPointF(x, 420), "Order",
                 "Drag a row up or down to put a layer above or below another.", 440,
                 QPointF(inner.right() - 2, row2));
    page.Callout(5, QPointF(marks, bg.center().y()), QPointF(x, 510), "Background Color",
                 "The colour under everything: click the swatch to change it.", 440,
                 QPointF(inner.right() - 2, bg.center().y()));
    return page.Save(path);
}

// Page 6: saving and exporting.
bool page_saving(QString const& path)
{
    Page page("Saving your work",
              "Save keeps the whole artwork to edit later; Export Image writes the picture for everyone else.");
    QPainter& p = page.P();
    const QRectF bar(60, 160, 440, 24);
    p.fillRect(bar, QColor(0x2f, 0x2f, 0x2f));
    p.fillRect(QRectF(bar.left() + 4, bar.top() + 2, 40, 20), kAccent);
    page.Label(QPointF(bar.left() + 10, bar.top() + 17), "File", QColor(0x20, 0x20, 0x20));
    page.Label(QPointF(bar.left() + 60, bar.top() + 17), "Edit   Scene   Filter   View   Window   Help");
    const QRectF menu(bar.left() + 4, bar.bottom(), 290, 330);
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
    p.setBrush(kPanel);
    p.drawRect(menu);
    struct Entry
    {
        QString text;
        QString keys;
        bool highlight;
    };
    // An empty text marks a separator. Entries take 28 pixels and separators 11, starting 6 below
    // the menu top. The callouts' offsets match this: Save's row starts at 90, Import Image's
    // centre is at 170 and Export Image's at 198. Adding or removing an entry moves rows away from
    // their marks.
    const Entry entries[] = {{"New...", "Ctrl+N", false},
                             {"Open...", "Ctrl+O", false},
                             {"Open Recent", "▸", false},
                             {"Save", "Ctrl+S", true},
                             {"Save As...", "Ctrl+Shift+S", false},
                             {"", "", false},
                             {"Import Image...", "Ctrl+I", false},
                             {"Export Image...", "", true},
                             {"", "", false},
                             {"Preferences...", "Ctrl+,", false},
                             {"", "", false},
                             {"Quit", "Ctrl+Q", false}};
    double y = menu.top() + 6;
    for (Entry const& e : entries) {
        if (e.text.isEmpty()) {
            p.fillRect(QRectF(menu.left() + 6, y + 5, menu.width() - 12, 1), QColor(0x50, 0x50, 0x50));
            y += 11;
            continue;
        }
        if (e.highlight)
            p.fillRect(QRectF(menu.left() + 2, y, menu.width() - 4, 26), QColor(0x4f, 0x44, 0x30));
        page.Label(QPointF(menu.left() + 22, y + 18), e.text);
        page.Label(QPointF(menu.right() - 110, y + 18), e.keys, kDim);
        y += 28;
    }

    const double x = 560;
    page.Callout(1, QPointF(menu.right() + 4, menu.top() + 97), QPointF(x, 150), "Save",
                 "Writes the artwork as an .hlv file: the fields, the gradient, the layers and the keyframes. "
                 "Open it again to go on editing.");
    page.Callout(2, QPointF(menu.right() + 4, menu.top() + 198), QPointF(x, 250), "Export Image",
                 "Writes the picture as PNG, JPEG, BMP or TIFF, at the artwork's size.");
    page.Callout(3, QPointF(menu.right() + 4, menu.top() + 170), QPointF(x, 350), "Import Image",
                 "Places a picture over the canvas: move and scale it, then press Ok or Enter.");
    page.Label(QPointF(x, 460), "Scene > Scene Settings (Ctrl+E) sets the artwork's size.", kDim, 15);
    page.Label(QPointF(x, 486), "Before Scene Settings changes the size, a copy is saved", kDim, 15);
    page.Label(QPointF(x, 508), "aside and offered back after a crash. Nothing else is", kDim, 15);
    page.Label(QPointF(x, 530), "saved for you: press Ctrl+S as you go.", kDim, 15);
    return page.Save(path);
}

// Page 7: the timeline.
bool page_timeline(QString const& path)
{
    Page page("Animating with the timeline",
              "Keyframes keep the fields' values at a frame; between keys the values glide from one to the next, "
              "and the light moves with them.");
    QPainter& p = page.P();
    const QRectF inner = page.Dock(QRectF(48, 170, 1104, 130), "Timeline");
    // The ruler stands for frames 0..100 over 620 pixels, 6.2 pixels a frame. Ticks come every 5
    // frames and are long and labelled every 10, with the first one labelled 1.
    const QRectF ruler(inner.left() + 40, inner.top() + 4, 620, 44);
    p.fillRect(ruler, kPanelDark);
    for (int f = 0; f <= 100; f += 5) {
        const double fx = ruler.left() + ruler.width() * f / 100.0;
        p.setPen(QPen(QColor(0x70, 0x70, 0x70), 1));
        p.drawLine(QPointF(fx, ruler.top()), QPointF(fx, ruler.top() + (f % 10 == 0 ? 14 : 8)));
        if (f % 10 == 0)
            page.Label(QPointF(fx + 2, ruler.top() + 26), QString::number(f == 0 ? 1 : f), kDim, 11);
    }
    // Keyframe diamonds sit at frames 1, 30, 55 and 90, and the current frame is marked in red at
    // 42.
    for (int key : {1, 30, 55, 90}) {
        const double kx = ruler.left() + ruler.width() * key / 100.0;
        const QPointF c(kx, ruler.bottom() - 10);
        p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
        p.setBrush(kAccentLight);
        p.drawPolygon(QPolygonF({c + QPointF(0, -6), c + QPointF(6, 0), c + QPointF(0, 6), c + QPointF(-6, 0)}));
    }
    const double now = ruler.left() + ruler.width() * 42 / 100.0;
    p.setPen(QPen(QColor(220, 60, 40), 2));
    p.drawLine(QPointF(now, ruler.top()), QPointF(now, ruler.bottom()));
    page.Field(QRectF(inner.left(), inner.top() + 4, 34, 20), "1");
    page.Field(QRectF(inner.left(), inner.top() + 28, 34, 20), "1");
    page.Field(QRectF(ruler.right() + 6, inner.top() + 4, 40, 20), "100");
    page.Field(QRectF(ruler.right() + 6, inner.top() + 28, 40, 20), "200");
    double bx = ruler.right() + 70;
    const double by = inner.top() + 2;
    // Five transport buttons, 28 wide at 30-pixel steps from ruler.right() + 70: step back with a
    // bar, step back, play, step forward, and step forward with a bar.
    const std::function<void(QPainter&, QRectF const&)> transport[] = {
        [](QPainter& q, QRectF const& r) { glyph_step(q, r, -1, true); },
        [](QPainter& q, QRectF const& r) { glyph_step(q, r, -1, false); },
        glyph_play,
        [](QPainter& q, QRectF const& r) { glyph_step(q, r, 1, false); },
        [](QPainter& q, QRectF const& r) { glyph_step(q, r, 1, true); }};
    for (auto const& g : transport) {
        page.Button(QRectF(bx, by, 28, 26), "", false, g);
        bx += 30;
    }
    const double ky = inner.top() + 36;
    page.Button(QRectF(ruler.right() + 70, ky, 28, 26), "", false,
                [](QPainter& q, QRectF const& r) { glyph_key(q, r, true); });
    page.Button(QRectF(ruler.right() + 100, ky, 28, 26), "", false,
                [](QPainter& q, QRectF const& r) { glyph_key(q, r, false); });
    page.Button(QRectF(inner.right() - 160, ky, 78, 26), "Auto Key", true);
    page.Button(QRectF(inner.right() - 78, ky, 78, 26), "All Fields");

    const double y0 = 340;
    const double marks = inner.bottom() - 14;
    page.Callout(1, QPointF(ruler.left() + ruler.width() * 0.30, marks), QPointF(48, y0), "Keys",
                 "The diamonds are keyframes. Click the ruler to go to a frame; drag keys to move them.", 480,
                 QPointF(ruler.left() + ruler.width() * 0.30, ruler.bottom() - 4));
    page.Callout(2, QPointF(ruler.right() + 100, marks), QPointF(48, y0 + 90), "Set Key and Remove Keys",
                 "Keep the fields' values at this frame, or take the selected keys away.", 480,
                 QPointF(ruler.right() + 99, ky + 26));
    // Play's centre is at ruler.right() + 144, since the third button starts at + 130. Auto Key's
    // and All Fields' centres lie 121 and 39 left of inner.right().
    page.Callout(3, QPointF(ruler.right() + 200, marks), QPointF(48, y0 + 180), "Play",
                 "Plays the frames between the range boxes; the arrows step frame by frame and key by key.", 480,
                 QPointF(ruler.right() + 144, by + 26));
    page.Callout(4, QPointF(inner.right() - 121, marks), QPointF(620, y0), "Auto Key",
                 "While it is lit, every change you make to a field keys it at the current frame.", 480,
                 QPointF(inner.right() - 121, ky + 26));
    page.Callout(5, QPointF(inner.right() - 39, marks), QPointF(620, y0 + 90), "All Fields",
                 "Keys every field at once, not only the one you changed.", 480, QPointF(inner.right() - 39, ky + 26));
    page.Label(QPointF(620, y0 + 200), "Scene > Final Render writes the frames as pictures and as an", kDim, 15);
    page.Label(QPointF(620, y0 + 222), "H.264 video, through the FFmpeg program of your system.", kDim, 15);
    return page.Save(path);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <output folder> <font file>\n", argv[0]);
        return 2;
    }
    // The offscreen platform is set before the application is built, so the pages draw without a
    // display; a QGuiApplication is still needed for fonts and text.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The family comes from the font file given. If the file cannot be loaded or names no family,
    // gFamily keeps its default and Qt substitutes a system font for it.
    const int id = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[2]));
    if (id >= 0 && !QFontDatabase::applicationFontFamilies(id).isEmpty())
        gFamily = QFontDatabase::applicationFontFamilies(id).first();
    else
        std::fprintf(stderr, "draw_tutorial_pages: the font %s could not be loaded; a system font draws the "
                             "pages\n",
                     argv[2]);

    QDir out(QString::fromLocal8Bit(argv[1]));
    // mkpath(".") creates the output folder and any missing parents, and also succeeds when the
    // folder already exists.
    if (!out.mkpath(".")) {
        std::fprintf(stderr, "draw_tutorial_pages: cannot make %s\n", argv[1]);
        return 1;
    }
    // Pages of an earlier build that no longer exist must not stay behind.
    for (QString const& old : out.entryList({"*.png"}, QDir::Files))
        out.remove(old);
    // The pages in order, each file name paired with the function that draws it. The first write
    // that fails ends the run with status 1, and the pages before it stay written.
    struct
    {
        char const* name;
        bool (*draw)(QString const&);
    } const pages[] = {{"01_window.png", page_window},   {"02_render.png", page_render},
                       {"03_fields.png", page_fields},   {"04_gradient.png", page_gradient},
                       {"05_layers.png", page_layers},   {"06_saving.png", page_saving},
                       {"07_timeline.png", page_timeline}};
    for (auto const& page : pages) {
        if (!page.draw(out.filePath(page.name))) {
            std::fprintf(stderr, "draw_tutorial_pages: cannot write %s\n", qPrintable(out.filePath(page.name)));
            return 1;
        }
    }
    // Status 0 means every page was written; 1 means a folder or write failure, and 2 a usage
    // error.
    return 0;
}
