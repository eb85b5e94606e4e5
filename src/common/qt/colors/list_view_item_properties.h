#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// Never shown: it lets style-sheet rules (qproperty- settings chosen by class and object name)
// reach a list item delegate. Lengths are texts such as "1px" so that the sheet's scaling reaches them.
class ListViewItemProperties : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString margin MEMBER mMargin)
    Q_PROPERTY(QColor borderColor MEMBER mBorderColor)
    Q_PROPERTY(QColor borderColorSelected MEMBER mBorderColorSelected)
    Q_PROPERTY(QColor backgroundColor MEMBER mBackgroundColor)
    Q_PROPERTY(QColor backgroundColorHover MEMBER mBackgroundColorHover)
    Q_PROPERTY(QString borderWidth MEMBER mBorderWidth)
    Q_PROPERTY(QString borderXRadius MEMBER mBorderXRadius)
    Q_PROPERTY(QString borderYRadius MEMBER mBorderYRadius)
    Q_PROPERTY(QString backgroundMargin MEMBER mBackgroundMargin)
public:
    ListViewItemProperties() = default;

    // "12px" or "12" as 12; anything else as 0.
    static int Number(QString const& text);

    QString mMargin = "1px";
    QColor mBorderColor = QColor("#101010");
    QColor mBorderColorSelected = QColor("#338acd");
    QColor mBackgroundColor = QColor("#404040");
    QColor mBackgroundColorHover = QColor("#606060");
    QString mBorderWidth = "1px";
    QString mBorderXRadius = "2px";
    QString mBorderYRadius = "2px";
    QString mBackgroundMargin = "1px";
    // When false the card sits one pixel further in on every side.
    bool mTightMargin = true;
};
