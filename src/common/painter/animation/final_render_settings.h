#pragma once

#include <QString>
#include <QStringList>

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
};
