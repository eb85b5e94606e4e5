#pragma once

#include <QString>
#include <QVariant>

// A QVariant tree to JSON text, compact or indented. Values of a type that JSON cannot hold are
// written as null and reported, one line each, in ErrorString().
class JsonEncoder
{
public:
    // Clears the output and the error text and writes the value; true when nothing was reported.
    // The output is complete either way.
    bool Write(QVariant const& value);

    QString Output() const { return mOutput; }
    QString ErrorString() const { return mErrorString; }

    void SetPretty(bool on) { mPretty = on; }
    bool IsPretty() const { return mPretty; }
    // n >= 0: the indent unit is n spaces; n < 0: -n tabs.
    void SetIndent(int n);
    // The spaces minus the tabs of the unit: what SetIndent was given.
    int Indent() const;

    // The value's text with JSON escapes; every unit above U+007F as \u and four hex digits.
    static QString Escape(QVariant const& value);

private:
    void WriteValue(QVariant const& value, int depth);

    QString mOutput;
    QString mErrorString;
    bool mPretty = false;
    QString mIndent = QStringLiteral("    ");
};
