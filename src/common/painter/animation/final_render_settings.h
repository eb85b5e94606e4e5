#pragma once

#include <QString>
#include <QStringList>

// The choices of one final render that are not kept: which frames, and how many render steps each
// frame receives.
struct RenderParameters
{
    int mStartFrame = 1;
    int mEndFrame = 100;
    int mIterations = 5000;
};

// What a final render reads from the group "final_render", checked: every text is one the program
// offers and every number lies in its range, so nothing else can reach the encoder or name a file.
struct FinalRenderValues
{
    QString mPath;
    QString mFileName = QStringLiteral("anim");
    QString mFormat = QStringLiteral("png");
    QString mType = QStringLiteral("image");
    QString mCodec = QStringLiteral("h264");
    QString mExt = QStringLiteral("name.#.format");
    QString mTmpDir;
    QString mProfile = QStringLiteral("high");
    QString mLevel = QStringLiteral("4.2");
    int mPadding = 5;
    bool mBasic = true;
    bool mTwoPass = false;
    bool mConstantBitrate = false;
    double mCrf = 23.0;
    double mFps = 25.0;
    int mBitrate = 8;
    int mBitrateMax = 8;
    bool mForceKeyframes = false;
    int mKeyframes = 0;

    bool IsVideo() const { return mType == QLatin1String("video"); }
};

// The lasting choices of a final render live in the settings group "final_render" (output folder,
// file name, format, frame naming and the encoder settings). Values that reach the encoder's
// command line or name files are accepted only from what the program itself offers.
class FinalRenderSettings
{
public:
    // The values the program offers for a text key ("format", "codec", "type", "ext",
    // "profile_h264", "level_h264", "bitrate_type", "cb_bitrate_string"); empty for other keys.
    static QStringList AllowedValues(QString const& key);
    // Whether value may be stored under key: one of AllowedValues when the key has a list,
    // a safe file name for "filename", a frame rate for "fps"; any value for other keys.
    static bool IsAllowed(QString const& key, QString const& value);
    // A plain file name: not empty, no folder separators, no "..", no control characters.
    static bool IsSafeFileName(QString const& name);
    // A frame rate as typed: a decimal number from 1 to 240 with at most two decimals.
    static bool IsFrameRate(QString const& text);

    // Quality 1..100 against the constant rate factor 30..16, linear and clamped.
    static float CrfFromQuality(int quality);
    static int QualityFromCrf(double crf);

    // The file name of frame n of an image sequence: in the pattern "format" becomes the format,
    // "#" the frame number zero-filled to padding digits (never cut), "name" the file name.
    static QString FrameFileName(QString const& pattern, QString const& format, int padding,
                                 QString const& name, int frame);

    // Reads and checks the group "final_render"; false with a message for the user when a value
    // is not one the program offers.
    static bool Load(FinalRenderValues& values, QString* error);
};
