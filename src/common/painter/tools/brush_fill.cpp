/*
 * Fills the whole image of the current bitmap layer in one step. From the painter it reads the
 * layer manager and the palette. When the palette's gradient flag is on, it also reads the GUI
 * gradient. It then writes either one flat colour or a one-row ramp repeated down the rows or
 * across the columns. The fill happens in a stroke's first Update, which then ends the stroke
 * itself.
 */
#include "common/painter/tools/brush_fill.h"

#include "common/painter/base/parameter_bool.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/image/gradient.h"
#include "common/painter/image/image.h"
#include "common/painter/image/palette.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_manager.h"

#include <QBrush>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <optional>

BrushFill::BrushFill(Mouse const* mouse, int width, int height, PainterQtInterface* painter)
    : Brush(ToolId::FILL, mouse, width, height)
    , mpPainter(painter)
{}

BrushFill::~BrushFill() = default;

void BrushFill::UpdateInternal(AffineTransformMapper const&)
{
    if (!IsDrawing())
        return;
    LayerManager* layers = mpPainter->GetLayerManager();
    // Layers of any other kind are skipped, and the stroke still ends below.
    auto* layer = layers ? dynamic_cast<LayerBitmap*>(layers->GetCurrentLayer()) : nullptr;
    Palette* palette = mpPainter->GetPalette();
    Image* image = layer ? layer->GetImage() : nullptr;
    if (image && palette && image->GetWidth() > 0 && image->GetHeight() > 0) {
        bool useGradient = false;
        {
            NamedMutex& mutex = palette->mParameters.GetMutex();
            // The lock is held only while the flag is read; the fill itself runs without it.
            mutex.Lock();
            useGradient = palette->mParameters.GetBool(PaletteParameterIds::USE_GRADIENT)->GetValue();
            mutex.Unlock();
        }
        const int width = image->GetWidth();
        const int height = image->GetHeight();
        std::optional<Gradient> gradient;
        if (useGradient)
            gradient = mpPainter->GetGuiGradient();
        if (!gradient) {
            image->Clear(ColorAucPremultiplied(palette->mBasicColor.load()));
        } else {
            const int n = mHorizontal ? width : height;
            // The ramp is rendered once into a single row n pixels long and then looked up for
            // each pixel.
            QImage strip(n, 1, QImage::Format_ARGB32);
            strip.fill(Qt::transparent);
            QLinearGradient ramp(0, 0, n, 0);
            const int stops = int(gradient->mColors.size());
            // Active stops sit at even positions counted over all stops, and inactive ones leave
            // gaps. With three stops the positions are 0, 0.5 and 1.
            for (int i = 0; i < stops; ++i)
                if (gradient->mActive[size_t(i)])
                    ramp.setColorAt(double(float(i) * (1.0f / float(stops - 1))),
                                    gradient->mColors[size_t(i)]);
            {
                QPainter painter(&strip);
                painter.fillRect(QRect(QPoint(0, 0), QPoint(n - 1, 0)), QBrush(ramp));
            }
            QRgb const* line = reinterpret_cast<QRgb const*>(strip.constScanLine(0));
            for (int y = 0; y < height; ++y) {
                Image::Color* row = image->GetColors() + int64_t(y) * width;
                for (int x = 0; x < width; ++x) {
                    // In horizontal mode the ramp is indexed by column, otherwise by row, so a
                    // vertical gradient gives each row one colour. Alpha is always set to 255.
                    const QRgb c = line[mHorizontal ? x : y];
                    row[x] = Image::Color(qRed(c), qGreen(c), qBlue(c), 255);
                }
            }
        }
        image->AddDirtyRect(0, 0, width - 1, height - 1);
    }
    // The flag is cleared even when nothing was filled, so each stroke fills at most once and
    // Brush::Update then runs the idle callbacks.
    mDrawing = false;
}
