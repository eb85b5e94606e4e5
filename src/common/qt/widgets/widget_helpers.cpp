/*
 * Small Qt helpers: fitting a table column, sizing a button to follow DPI, font and style, making
 * greyed icon modes, hiding a layout's widgets, writing debug text for an object chain, sampling a
 * screen pixel, and drawing text into a transparent pixmap. Only fit_button_to_text keeps state,
 * in a ButtonTextFit object that lives as the button's child.
 */
#include "common/qt/widgets/widget_helpers.h"

#include "common/qt/app/dpi_manager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDebug>
#include <QDesktopWidget>
#include <QEvent>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>

void stretch_column_to_fit(QTableView* view, int column)
{
    QHeaderView* header = view->horizontalHeader();
    // others sums the width of every other column. For example, contents 500 wide with other
    // columns totalling 300 and a visible 16-pixel scroll bar leave 184 for the column.
    int others = 0;
    for (int i = 0; i < header->count(); ++i) {
        if (i != column)
            others += header->sectionSize(i);
    }
    if (view->verticalScrollBar()->isVisible())
        others += view->verticalScrollBar()->width();
    view->setColumnWidth(column, view->contentsRect().width() - others);
}

namespace
{
// Keeps a button's least size at its design size or its text's room, whichever is larger: a set
// least size overrides the size hint in a layout, and a narrow dock would cut the text.
class ButtonTextFit : public QObject
{
public:
    // Parented to the button, so it is deleted together with the button and its DPI connection
    // goes with it.
    ButtonTextFit(QAbstractButton* button, QSize const& designSize)
        : QObject(button)
        , mpButton(button)
        , mDesignSize(designSize)
    {
        button->installEventFilter(this);
        connect(&DpiManager::Instance(), &DpiManager::DpiChanged, this, &ButtonTextFit::Fit);
        // Fits at once; the event filter and the DPI signal act only on later changes.
        Fit();
    }

    void Fit()
    {
        DpiManager const& dpi = DpiManager::Instance();
        // The design size is scaled to the current DPI. For example, 80x24 at a scale of 1.5 gives
        // 120x36, and a size hint of 140x30 then makes the least size 140x36.
        const QSize design(dpi.Scale(mDesignSize.width()), dpi.Scale(mDesignSize.height()));
        mpButton->setMinimumSize(design.expandedTo(mpButton->sizeHint()));
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        // The style sheet and the font decide the text's room.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            Fit();
        // The events still reach the button.
        return false;
    }

private:
    QAbstractButton* mpButton;
    QSize mDesignSize;
};
} // namespace

void fit_button_to_text(QAbstractButton* button, QSize const& designSize)
{
    // A fixed policy: a layout neither stretches nor squeezes the button.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Clears any maximum, so the least size that Fit sets can grow past it.
    button->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    new ButtonTextFit(button, designSize);
}

QImage icon_mode_image(QImage const& source, float factor)
{
    QImage const in = source.convertToFormat(QImage::Format_ARGB32);
    // Every output pixel is written below, one for each input pixel.
    QImage out(in.size(), QImage::Format_ARGB32);
    for (int y = 0; y < in.height(); ++y) {
        QRgb const* from = reinterpret_cast<QRgb const*>(in.constScanLine(y));
        QRgb* to = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < in.width(); ++x) {
            // The channel sum is divided by 3 as an integer before the factor is applied. For
            // example, r, g, b = 200, 100, 30 give 110; times 0.75 that is 82.5, written as 82. An
            // alpha of 255 becomes 191.
            int const grey = int(float((qRed(from[x]) + qGreen(from[x]) + qBlue(from[x])) / 3) * factor);
            int const alpha = int(float(qAlpha(from[x])) * factor);
            to[x] = qRgba(grey, grey, grey, alpha);
        }
    }
    return out;
}

void add_icon_modes(QAbstractButton* button)
{
    QIcon icon = button->icon();
    if (icon.isNull())
        return;
    QList<QSize> sizes = icon.availableSizes(QIcon::Normal, QIcon::Off);
    if (sizes.isEmpty())
        return;
    // Sorted by area in 64 bits, so a huge size cannot overflow. The stable sort keeps equal areas
    // in their listed order, so the last of them is taken.
    std::stable_sort(sizes.begin(), sizes.end(), [](QSize const& a, QSize const& b) {
        return qint64(a.width()) * a.height() < qint64(b.width()) * b.height();
    });
    QSize const size = sizes.last();
    QPixmap const pixmap = icon.pixmap(size, QIcon::Normal, QIcon::Off);
    QImage const image = pixmap.toImage();
    QPixmap const disabled = QPixmap::fromImage(icon_mode_image(image, 0.75f));
    QPixmap const selected = QPixmap::fromImage(icon_mode_image(image, 0.5f));
    // The normal pixmap also serves as the active look, and every look goes into both the on and
    // off states.
    for (QIcon::State state : {QIcon::On, QIcon::Off}) {
        icon.addPixmap(pixmap, QIcon::Active, state);
        icon.addPixmap(disabled, QIcon::Disabled, state);
        icon.addPixmap(selected, QIcon::Selected, state);
    }
    button->setIcon(icon);
}

void hide_layout_widgets(QLayout* layout)
{
    // Goes from the last item to the first.
    for (int i = layout->count() - 1; i >= 0; --i) {
        if (QWidget* widget = layout->itemAt(i)->widget())
            widget->hide();
    }
}

QString object_chain_text(QObject* object)
{
    QStringList parts;
    for (QObject* o = object; o; o = o->parent()) {
        QString text;
        // QDebug writes into the string; nospace keeps Qt's notation without added spaces.
        QDebug(&text).nospace() << o;
        parts << text;
    }
    return parts.join(" <- ");
}

QColor screen_color_at(QPoint const& point)
{
    QDesktopWidget* desktop = QApplication::desktop();
    QScreen* screen = QGuiApplication::screenAt(point);
    // A point on no screen falls back to the primary screen. With no screen at all, the colour
    // returned is invalid.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QColor();
    // Grabs a 1x1 area of the desktop window at the global point.
    QPixmap const pixel = screen->grabWindow(desktop->winId(), point.x(), point.y(), 1, 1);
    return pixel.toImage().pixelColor(0, 0);
}

QPixmap text_pixmap(int width, int height, int flags, QString const& text, QColor const& color)
{
    QPixmap pixmap(width, height);
    // A new QPixmap's content is undefined, so it is cleared to transparent before the text is
    // drawn.
    pixmap.fill(QColor(0, 0, 0, 0));
    QPainter painter(&pixmap);
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setPen(color);
    painter.drawText(QRect(0, 0, width, height), flags, text);
    return pixmap;
}
