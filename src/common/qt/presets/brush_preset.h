#pragma once

#include "common/painter/image/color_a.h"

#include <QPixmap>
#include <QString>
#include <QStringList>

class BrushVelk;
class Gradient;
class QTextStream;

// One brush preset: the name shown under its icon, the preset text (the strand brush's settings as
// one "V|150|..." line of "|"-separated tokens) and the icon. On disk it is a PNG whose "Comment"
// text chunk holds the text.
class BrushPreset
{
public:
    BrushPreset() = default;

    // Stores the name with every run of blanks and underscores as one blank and the first letter of
    // each word in upper case ("my_brush" is "My Brush").
    void SetName(QString const& name);
    static QString NormalizeName(QString const& name);
    QString const& GetName() const { return mName; }
    QString const& GetText() const { return mText; }
    void SetText(QString const& text) { mText = text; }
    QPixmap const& GetIcon() const { return mIcon; }
    void SetIcon(QPixmap const& icon) { mIcon = icon; }

    // The icon as a picture file at path (format from the suffix), then the text as its comment: a
    // PNG's text chunk or a JPEG's comment segment.
    bool SaveToFile(QString const& path) const;
    // The comment as the text and the picture as the icon, of a PNG or a JPEG by what the file
    // holds; the name is left to the caller. A file larger than the metadata handler reads, or an
    // icon of more than kMaxIconPixels, is refused.
    bool LoadFromFile(QString const& path);
    // Sixty-four times the icons the program draws.
    static constexpr qint64 kMaxIconPixels = qint64(2048) * 2048;

    // The record of the brush's settings with either the basic colour or the gradient.
    void WriteText(BrushVelk* brush, ColorAuc const& basicColor, Gradient const& gradient, bool useBasicColor);
    // Applies the record to the brush (the blending mode only when asked) and hands back its colour
    // or gradient; true when the whole record was read. Reading stops at the first missing token,
    // keeping what it changed so far.
    bool ReadText(BrushVelk* brush, bool applyBlendingMode, ColorAuc* basicColor, Gradient* gradient,
                  bool* usesBasicColor) const;

private:
    QString mName;
    QString mText;
    QPixmap mIcon;
};

// The key/value part of the record.
void WriteStrandBrushParameters(QTextStream& out, BrushVelk* brush);
bool ReadStrandBrushParameters(QStringList const& tokens, int& index, BrushVelk* brush);
