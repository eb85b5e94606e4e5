/*
 * Turns a QVariant tree into JSON text in mOutput. Write resets the output and the error text,
 * then WriteValue recurses through lists and maps, choosing a branch by the variant's user type
 * and falling back to conversions. Strings, map keys and QByteArray values go through Escape. The
 * pretty flag and the indent unit shape only maps and list separators. Each unsupported value
 * becomes null in the output and adds one line to the error text, so one call can report several
 * values.
 */
#include "common/qt/input/json_encoder.h"

#include <QChar>
#include <QMetaType>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <cmath>

namespace
{
QString hex_escape(ushort unit)
{
    return QStringLiteral("\\u%1").arg(unit, 4, 16, QLatin1Char('0'));
}
} // namespace

bool JsonEncoder::Write(QVariant const& value)
{
    mOutput.clear();
    mErrorString.clear();
    WriteValue(value, 0);
    return mErrorString.isEmpty();
}

void JsonEncoder::SetIndent(int n)
{
    // Zero gives an empty unit, so pretty maps still break lines but do not indent.
    mIndent = n >= 0 ? QString(n, QLatin1Char(' ')) : QString(-n, QLatin1Char('\t'));
}

int JsonEncoder::Indent() const
{
    // Recovers SetIndent's argument because the unit is all spaces or all tabs: three tabs give 0
    // - 3 = -3.
    return mIndent.count(QLatin1Char(' ')) - mIndent.count(QLatin1Char('\t'));
}

QString JsonEncoder::Escape(QVariant const& value)
{
    QString const text = value.toString();
    QString out;
    // Leaves room for a few escapes; longer output simply grows the string.
    out.reserve(text.size() + 8);
    for (QChar const c : text) {
        ushort const unit = c.unicode();
        switch (unit) {
        case 0x08:
            out += QLatin1String("\\b");
            break;
        case 0x09:
            out += QLatin1String("\\t");
            break;
        case 0x0A:
            out += QLatin1String("\\n");
            break;
        case 0x0C:
            out += QLatin1String("\\f");
            break;
        case 0x0D:
            out += QLatin1String("\\r");
            break;
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '/':
            out += QLatin1String("\\/");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        default:
            // Units up to 0x7F that are not named above are copied unchanged.
            if (unit > 0x7F)
                out += hex_escape(unit);
            else
                out += c;
            break;
        }
    }
    return out;
}

void JsonEncoder::WriteValue(QVariant const& value, int depth)
{
    int const type = value.userType();
    // A QStringList is written as an array of strings through its conversion to QVariantList.
    if (type == QMetaType::QVariantList || type == QMetaType::QStringList) {
        QVariantList const list = value.toList();
        mOutput += QLatin1Char('[');
        for (int i = 0; i < list.size(); ++i) {
            if (i > 0)
                mOutput += mPretty ? QLatin1String(", ") : QLatin1String(",");
            WriteValue(list.at(i), depth + 1);
        }
        mOutput += QLatin1Char(']');
    } else if (type == QMetaType::QVariantMap) {
        QVariantMap const map = value.toMap();
        // The map's indent is the unit repeated once per depth level, and depth counts every
        // enclosing list and map.
        QString const indent = mIndent.repeated(depth);
        // In pretty output a nested map starts on a new line at its own indent, while the
        // top-level map opens at once.
        if (depth > 0 && mPretty)
            mOutput += QLatin1Char('\n') + indent + QLatin1String("{\n");
        else
            mOutput += QLatin1Char('{');
        bool first = true;
        // QVariantMap iterates in key order, so the keys come out sorted.
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            if (!first) {
                mOutput += QLatin1Char(',');
                if (mPretty)
                    mOutput += QLatin1Char('\n');
            }
            first = false;
            if (mPretty)
                mOutput += indent + QLatin1Char(' ');
            mOutput += QLatin1Char('"') + Escape(it.key()) + QLatin1String("\":");
            WriteValue(it.value(), depth + 1);
        }
        if (mPretty)
            mOutput += QLatin1Char('\n') + indent;
        mOutput += QLatin1Char('}');
    } else if (type == QMetaType::QString || type == QMetaType::QByteArray) {
        mOutput += QLatin1Char('"') + Escape(value) + QLatin1Char('"');
    } else if (type == QMetaType::Double || type == QMetaType::Float) {
        double const d = value.toDouble();
        // JSON has no NaN or infinity, so those become null without an error. Finite values keep
        // 15 significant digits.
        mOutput += std::isfinite(d) ? QString::number(d, 'g', 15) : QStringLiteral("null");
    } else if (type == QMetaType::Bool) {
        mOutput += value.toBool() ? QLatin1String("true") : QLatin1String("false");
    } else if (!value.isValid()) {
        mOutput += QLatin1String("null");
    } else if (type == QMetaType::ULongLong) {
        mOutput += QString::number(value.toULongLong());
    } else if (type == QMetaType::LongLong || type == QMetaType::Int || type == QMetaType::UInt) {
        mOutput += QString::number(value.toLongLong());
    } else if (type == QMetaType::QChar) {
        ushort const unit = value.toChar().unicode();
        mOutput += QLatin1Char('"') + (unit < 128 ? QString(QChar(unit)) : hex_escape(unit)) + QLatin1Char('"');
    } else if (value.canConvert(QMetaType::LongLong)) {
        mOutput += QString::number(value.toLongLong());
    } else if (value.canConvert(QMetaType::QString)) {
        mOutput += QLatin1Char('"') + Escape(value) + QLatin1Char('"');
    } else {
        // Reports build up one per line, and the null keeps the output well formed.
        if (!mErrorString.isEmpty())
            mErrorString += QLatin1Char('\n');
        char const* name = value.typeName();
        mErrorString += QStringLiteral("Unsupported type %1 (id: %2)")
                            .arg(QString::fromLatin1(name ? name : ""))
                            .arg(type);
        mOutput += QLatin1String("null");
    }
}
