#pragma once

#include "common/qt/app/dpi_manager.h"

#include <QColor>
#include <QComboBox>
#include <QSize>
#include <memory>

class ComboBoxDelegate;

// The forms' combo box: separators drawn as thin lines with paddings from the style sheet, and
// item heights and the popup's minimum height that follow the DPI.
class ComboBoxBase : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(QColor separatorColor READ separatorColor WRITE setSeparatorColor)
    Q_PROPERTY(
        QSize separatorHorizontalPadding READ separatorHorizontalPadding WRITE setSeparatorHorizontalPadding)
    Q_PROPERTY(QSize separatorVerticalPadding READ separatorVerticalPadding WRITE setSeparatorVerticalPadding)
    Q_PROPERTY(QSize separatorWidth READ separatorWidth WRITE setSeparatorWidth)
public:
    explicit ComboBoxBase(QWidget* parent = nullptr);
    ~ComboBoxBase() override;

    QColor separatorColor() const;
    void setSeparatorColor(QColor const& color);
    QSize separatorHorizontalPadding() const;
    void setSeparatorHorizontalPadding(QSize const& padding);
    QSize separatorVerticalPadding() const;
    void setSeparatorVerticalPadding(QSize const& padding);
    QSize separatorWidth() const;
    void setSeparatorWidth(QSize const& width);

private:
    ComboBoxDelegate* Delegate() const;
    void OnDpiChanged(int previousDpi, int dpi);

    std::unique_ptr<DpiManager::Connection> mDpiConnection;
};
