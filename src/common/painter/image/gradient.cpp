/*
 * Holds a gradient of kStops stops, each with a colour and an active flag, plus timing settings, a
 * target colour and a name. Changes to single stops go through SetColor and SetColorActive, which
 * skip values already held and otherwise notify the registered callback lists; Rotate, SwapStops
 * and Flip are built on them, while Set notifies every stop. ToString and FromString use a text of
 * fields separated by '|', and SaveToFile and LoadFromFile store that text as the comment of an
 * existing file through MetadataHandler.
 */
#include "common/painter/image/gradient.h"

#include "common/painter/base/float_to_int.h"
#include "common/painter/base/value_helpers.h"
#include "common/painter/files/metadata_handler.h"
#include "common/painter/files/regular_file.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>
#include <QTextStream>
#include <algorithm>
#include <array>
#include <cstdio>
#include <unistd.h>

namespace
{

// One stop of the built-in ramp used when the constructor gets a fully transparent colour: its
// colour and whether it starts active.
struct BuiltInStop
{
    int red, green, blue;
    bool on;
};

const BuiltInStop kBuiltInRamp[Gradient::kStops] = {
    {45, 28, 51, true},   {108, 10, 50, false},   {166, 18, 47, true},
    {210, 40, 50, false}, {230, 62, 65, true},    {255, 158, 73, false},
    {255, 185, 93, true}, {250, 255, 146, false}, {255, 252, 190, true},
};

// Whether a colour given to a stop leaves the stop as it is; alpha is ignored. Two colours of one
// model are compared in it, so a hue or saturation given to a black, white or grey stop is kept.
// Colours of different models are compared as the 8-bit RGB they are drawn and written as: a text
// read over HSL stops gives the text's colours, and a gradient reading its own text keeps its stops.
// The model a colour is held in: QColor compares models before values, so a colour equals its
// conversion to a model only when it is already held in that model.
// QColor's enumeration of its colour models.
using ColorModelId = decltype(QColor::Rgb);

ColorModelId ColorModel(QColor const& c)
{
    // Models are tried in this fixed order and the first that gives back an equal colour is taken;
    // QColor::Invalid is the result when none does.
    for (ColorModelId model : {QColor::Rgb, QColor::Hsv, QColor::Hsl, QColor::Cmyk, QColor::ExtendedRgb})
        if (c.convertTo(model) == c)
            return model;
    return QColor::Invalid;
}

bool SameStopColor(QColor const& stop, QColor const& color)
{
    if (ColorModel(stop) == ColorModel(color))
        return colors_equal(stop, color);
    QColor const x = stop.toRgb();
    QColor const y = color.toRgb();
    return x.red() == y.red() && x.green() == y.green() && x.blue() == y.blue();
}

// An unsigned colour component; anything that is not a number, or is beyond a byte, reads as 0.
int ReadComponent(QString const& field)
{
    bool ok = false;
    // A number that parses but is above 255 is not clamped: "300" reads as 0.
    unsigned const value = field.toUInt(&ok, 10);
    return ok && value <= 255 ? int(value) : 0;
}

// Opens a C stream on a duplicate of an open Qt file's descriptor; the Qt file stays open.
FILE* OpenStream(int handle, char const* mode)
{
    if (handle < 0)
        return nullptr;
    // The stream gets its own descriptor, so fclose on it closes only the duplicate and the
    // QFile's handle stays open for Qt to close; callers must fclose the stream.
    int const fd = dup(handle);
    if (fd < 0)
        return nullptr;
    FILE* stream = fdopen(fd, mode);
    // No stream owns the duplicate when fdopen fails, so it is closed here.
    if (!stream)
        close(fd);
    return stream;
}

} // namespace

Gradient::Gradient(QColor const& base)
    : mColors(kStops)
    , mActive(kStops, false)
    , mpColorCallbacks(std::make_unique<ColorCallbacks>())
    , mpActiveCallbacks(std::make_unique<ActiveCallbacks>())
{
    // A colour with any alpha builds the stops from its hue and saturation; only a fully
    // transparent one gives the built-in ramp. No callbacks exist yet, so none are notified.
    if (base.alpha() != 0) {
        SetDefaultFromColor(base);
    } else {
        for (int i = 0; i < kStops; ++i) {
            mColors[i] = QColor(kBuiltInRamp[i].red, kBuiltInRamp[i].green, kBuiltInRamp[i].blue, 255);
            mActive[i] = kBuiltInRamp[i].on;
        }
    }
}

// The callback lists are copied into new lists owned by this gradient, so the two gradients never
// share them.
Gradient::Gradient(Gradient const& other)
    : mColors(other.mColors)
    , mActive(other.mActive)
    , mUseTiming(other.mUseTiming)
    , mTimeValue(other.mTimeValue)
    , mName(other.mName)
    , mApplyTiming(other.mApplyTiming)
    , mTargetColor(other.mTargetColor)
    , mpColorCallbacks(std::make_unique<ColorCallbacks>(*other.mpColorCallbacks))
    , mpActiveCallbacks(std::make_unique<ActiveCallbacks>(*other.mpActiveCallbacks))
{}

Gradient& Gradient::operator=(Gradient const& other)
{
    if (this == &other)
        return *this;
    // Both new lists are made before anything changes, so a failed allocation leaves this intact.
    auto colorCallbacks = std::make_unique<ColorCallbacks>(*other.mpColorCallbacks);
    auto activeCallbacks = std::make_unique<ActiveCallbacks>(*other.mpActiveCallbacks);
    // The swaps and plain assignments below do not allocate, and unlike Set this assignment
    // notifies no callback.
    std::vector<QColor> colors = other.mColors;
    std::vector<bool> active = other.mActive;
    QString name = other.mName;

    mColors.swap(colors);
    mActive.swap(active);
    mUseTiming = other.mUseTiming;
    mTimeValue = other.mTimeValue;
    mName.swap(name);
    mApplyTiming = other.mApplyTiming;
    mTargetColor = other.mTargetColor;
    mpColorCallbacks = std::move(colorCallbacks);
    mpActiveCallbacks = std::move(activeCallbacks);
    return *this;
}

Gradient::~Gradient() = default;

void Gradient::SetDefaultFromColor(QColor const& base)
{
    qreal const hue = base.hslHueF();
    qreal const saturation = base.hslSaturationF();
    for (int i = 0; i < kStops; ++i) {
        // Lightness rises linearly in steps of i/8: stop 0 gets 0.1, stop 4 gets 0.55 and stop 8
        // gets 1.0; the clamp keeps every value in 0.1..1. No callback is notified.
        float const step = float(i) * 0.125f;
        float lightness = float(0.1 + 0.9 * double(step));
        lightness = std::min(std::max(lightness, 0.1f), 1.0f);
        mColors[i] = QColor::fromHslF(hue, saturation, qreal(lightness), 1.0);
        // Only stops 0, 4 and 8 start active.
        mActive[i] = i == 0 || i == 4 || i == 8;
    }
}

bool Gradient::IsEqualIgnoringName(Gradient const& other) const
{
    for (int i = 0; i < kStops; ++i) {
        if (mColors[i] != other.mColors[i])
            return false;
        if (mActive[i] != other.mActive[i])
            return false;
    }
    if (mTargetColor != other.mTargetColor)
        return false;
    if (mApplyTiming != other.mApplyTiming)
        return false;
    // Timing values count only when timing is applied; the name is left to operator==.
    if (mApplyTiming) {
        if (mUseTiming != other.mUseTiming)
            return false;
        if (mTimeValue != other.mTimeValue)
            return false;
    }
    return true;
}

bool Gradient::operator==(Gradient const& other) const
{
    return mName == other.mName && IsEqualIgnoringName(other);
}

bool Gradient::operator!=(Gradient const& other) const
{
    return !(*this == other);
}

void Gradient::Set(Gradient const& other)
{
    if (this != &other) {
        mName = other.mName;
        mColors = other.mColors;
        mActive = other.mActive;
        mTargetColor = other.mTargetColor;
        mApplyTiming = other.mApplyTiming;
        // Timing values are copied only when other applies timing, matching what
        // IsEqualIgnoringName compares.
        if (other.mApplyTiming) {
            mUseTiming = other.mUseTiming;
            mTimeValue = other.mTimeValue;
        }
    }
    // Every stop's colour and flag is sent to both lists even when nothing changed, and also when
    // other is this gradient, so listeners receive the whole state.
    for (int i = 0; i < kStops; ++i) {
        mpColorCallbacks->Process("", i, mColors[i]);
        mpActiveCallbacks->Process("", i, bool(mActive[i]));
    }
}

void Gradient::SetColor(int index, QColor const& color)
{
    // index must lie in 0..kStops-1; it is not checked. A colour SameStopColor counts as equal
    // leaves the stored colour, model included, unchanged and sends nothing.
    if (SameStopColor(mColors[index], color))
        return;
    mColors[index] = color;
    mpColorCallbacks->Process("", index, mColors[index]);
}

void Gradient::SetColorActive(int index, bool active)
{
    if (mActive[index] == active)
        return;
    mActive[index] = active;
    mpActiveCallbacks->Process("", index, active);
}

void Gradient::Rotate()
{
    // The last stop is saved first because the loop overwrites it; running from the end reads each
    // stop before it is replaced, and listeners hear only of stops that change.
    QColor const lastColor = mColors[kStops - 1];
    bool const lastActive = mActive[kStops - 1];
    for (int n = kStops - 1; n >= 1; --n) {
        SetColor(n, mColors[n - 1]);
        SetColorActive(n, mActive[n - 1]);
    }
    SetColor(0, lastColor);
    SetColorActive(0, lastActive);
}

void Gradient::SwapStops(int i, int j)
{
    // The first stop is saved before it is overwritten; stops that already match send no
    // notification.
    QColor const color = mColors[i];
    SetColor(i, mColors[j]);
    SetColor(j, color);
    bool const active = mActive[i];
    SetColorActive(i, mActive[j]);
    SetColorActive(j, active);
}

void Gradient::Flip()
{
    // Reverses the nine stops by swapping pairs around stop 4, which stays in place.
    SwapStops(0, 8);
    SwapStops(1, 7);
    SwapStops(2, 6);
    SwapStops(3, 5);
}

QString Gradient::ToString() const
{
    QString text;
    QTextStream stream(&text);
    // Layout: "V|150|G|", the timing flag as 1 or 0, the time truncated to an int, one T or F per
    // stop, the red, green and blue of each stop after conversion to RGB, then the timing flag
    // again as T or F, each field ending in '|'. Split on '|', the version is field 1, timing
    // field 3, time field 4, flags fields 5 to 13 and colours from field 14, the positions
    // FromString reads; alpha is not written.
    stream << "V|150";
    stream << "|G";
    stream << (mUseTiming ? "|1|" : "|0|");
    stream << truncate_to_int(mTimeValue);
    stream << "|";
    for (int i = 0; i < kStops; ++i)
        stream << (mActive[i] ? "T|" : "F|");
    for (int i = 0; i < kStops; ++i) {
        QColor const rgb = mColors[i].toRgb();
        stream << rgb.red() << "|" << rgb.green() << "|" << rgb.blue() << "|";
    }
    stream << (mUseTiming ? "T|" : "F|");
    stream.flush();
    return text;
}

bool Gradient::FromString(QString const& text)
{
    QStringList const fields = text.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    int const count = fields.size();
    if (count < 2)
        return false;
    int const version = fields[1].toInt(); // 0 when not a number
    // Only version 150 and versions from 2000 up are accepted.
    if (version != 150 && version < 2000)
        return false;

    // Everything is read first and applied only when the whole text was good.
    if (count < 4)
        return false;
    // Our own writer puts "1"/"0" here; "T" is accepted as well.
    bool const useTiming = fields[3] == QLatin1String("1") || fields[3] == QLatin1String("T");
    if (count < 5)
        return false;
    // Text that is not an int gives time 0.
    float const timeValue = float(fields[4].toInt());

    std::array<bool, kStops> active{};
    for (int k = 0; k < kStops; ++k) {
        // Field 5 + k is missing when there are fewer than 6 + k fields.
        if (count < 6 + k)
            return false;
        active[k] = fields[5 + k] == QLatin1String("T");
    }

    std::array<QColor, kStops> colors;
    for (int k = 0; k < kStops; ++k) {
        int rgb[3];
        for (int c = 0; c < 3; ++c) {
            // Colour k starts at field 14 + 3k, right after the flags of nine stops.
            int const field = 14 + 3 * k + c;
            if (count <= field)
                return false;
            rgb[c] = ReadComponent(fields[field]);
        }
        // Colours read this way are always opaque, and a bad component reads as 0 instead of
        // rejecting the text.
        QColor color;
        color.setRed(rgb[0]);
        color.setGreen(rgb[1]);
        color.setBlue(rgb[2]);
        color.setAlpha(255);
        colors[k] = color;
    }

    // Only now does the gradient change. mApplyTiming is cleared, the flags are written without
    // notifying listeners, and colours go through SetColor, which notifies only those that differ;
    // the name and target colour stay as they were.
    mUseTiming = useTiming;
    mTimeValue = timeValue;
    mApplyTiming = false;
    for (int k = 0; k < kStops; ++k)
        mActive[k] = active[k];
    for (int k = 0; k < kStops; ++k)
        SetColor(k, colors[k]);
    return true;
}

bool Gradient::SaveToFile(QString const& path) const
{
    // The comment is written into a copy beside the file, which then replaces it in one rename:
    // a failure on the way leaves the old file as it was.
    QFileInfo const info(path);
    // Links are resolved to the real file; a path that does not exist gives an empty string, so
    // only existing files are written.
    QString const target = info.canonicalFilePath();
    if (target.isEmpty())
        return false;
    QFile file(target);
    // ExistingOnly refuses to create a file, and ReadWrite checks that the file can be written
    // before any work is done.
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return false;
    QByteArray const original = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    // The permissions are kept so the copy can be given the same ones before it replaces the file.
    QFileDevice::Permissions const permissions = file.permissions();
    file.close();

    QFileInfo const targetInfo(target);
    // The copy sits in the target's directory behind a leading dot, so the rename stays on one
    // file system; QTemporaryFile replaces XXXXXX with a unique suffix.
    QTemporaryFile copy(targetInfo.absolutePath() + "/." + targetInfo.fileName() + ".XXXXXX");
    if (!copy.open())
        return false;
    // On any early return the QTemporaryFile removes the copy when destroyed.
    if (copy.write(original) != original.size() || !copy.flush())
        return false;

    // The comment goes through a C stream on a duplicate descriptor, while the copy's own handle
    // stays open.
    FILE* stream = OpenStream(copy.handle(), "r+b");
    if (!stream)
        return false;
    QByteArray const text = ToString().toUtf8();
    MetadataHandler handler;
    bool ok = handler.WriteComment(stream, text.constData());
    // Flush, fsync and fclose each run even after an earlier failure, so the stream is always
    // closed; fsync puts the data on disk before the rename makes it visible.
    ok = fflush(stream) == 0 && ok;
    ok = fsync(fileno(stream)) == 0 && ok;
    ok = fclose(stream) == 0 && ok;
    if (!ok)
        return false;

    copy.setPermissions(permissions);
    QString const copyPath = copy.fileName();
    copy.close();
    // On POSIX, rename replaces the target in one step; if it fails the copy is still removed on
    // destruction.
    if (std::rename(QFile::encodeName(copyPath).constData(), QFile::encodeName(target).constData()) != 0)
        return false;
    // After the rename the copy's old name no longer exists, so auto-removal is switched off.
    copy.setAutoRemove(false);
    return true;
}

bool Gradient::LoadFromFile(QString const& path)
{
    QFile file(path);
    // Only regular files are opened.
    if (!is_regular_file(path) || !file.open(QIODevice::ReadOnly))
        return false;
    FILE* stream = OpenStream(file.handle(), "rb");
    if (!stream)
        return false;
    MetadataHandler handler;
    bool ok = handler.ReadComment(stream);
    // fclose runs even when reading failed, so the stream is always released.
    ok = fclose(stream) == 0 && ok;
    if (!ok)
        return false;
    // An empty comment means the file holds no gradient.
    if (handler.mpComment[0] == '\0')
        return false;
    // Latin-1 is enough for the ASCII text ToString writes.
    return FromString(QString::fromLatin1(handler.mpComment));
}

void Gradient::AddColorCallback(QThread* thread, std::function<void(int, QColor)> const& callback,
                                bool callNow)
{
    // With callNow the new callback also receives every stop's current colour at once, through
    // Execute with the same thread.
    mpColorCallbacks->Add(thread, callback);
    if (!callNow)
        return;
    for (int i = 0; i < kStops; ++i)
        mpColorCallbacks->Execute("", thread, callback, i, mColors[i]);
}

void Gradient::AddColorActiveCallback(QThread* thread, std::function<void(int, bool)> const& callback,
                                      bool callNow)
{
    // With callNow the new callback also receives every stop's current flag at once.
    mpActiveCallbacks->Add(thread, callback);
    if (!callNow)
        return;
    for (int i = 0; i < kStops; ++i)
        mpActiveCallbacks->Execute("", thread, callback, i, bool(mActive[i]));
}

std::ostream& operator<<(std::ostream& stream, Gradient const& gradient)
{
    // Writes each stop as index:ON or OFF:(red, green, blue, alpha), including the alpha that
    // ToString leaves out.
    for (int i = 0; i < Gradient::kStops; ++i) {
        QColor const& c = gradient.mColors[i];
        stream << i << ":" << (gradient.mActive[i] ? "ON" : "OFF") << ":(" << c.red() << ", " << c.green()
               << ", " << c.blue() << ", " << c.alpha() << ") ";
    }
    return stream;
}
