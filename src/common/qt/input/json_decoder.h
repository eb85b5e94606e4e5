#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// The scanner's token kinds; the order is the order in which error messages list them.
struct JsonToken
{
    enum Enum
    {
        END_OF_FILE = 0,
        STRING = 1,
        NUMBER = 2,
        OBJECT_BEGIN = 3,
        OBJECT_END = 4,
        ARRAY_BEGIN = 5,
        ARRAY_END = 6,
        COLON = 7,
        COMMA = 8,
        FALSE_VALUE = 9,
        TRUE_VALUE = 10,
        NULL_VALUE = 11,
        ERROR = 12,
    };
    static int const COUNT = 13;

    // The token as error messages name it.
    static char const* Name(Enum token);
};

// Splits JSON text into tokens; one per parse.
class JsonScanner
{
public:
    explicit JsonScanner(QString const& text);

    JsonToken::Enum NextToken();

    int Line() const { return mLine; }
    int Position() const { return mPosition; }
    // The value of the last token: the text of a string, the number of a number, else invalid.
    QVariant const& Value() const { return mValue; }

private:
    JsonToken::Enum ScanString();
    JsonToken::Enum ScanNumber();
    JsonToken::Enum ScanWord();

    QString mText;
    int mLine = 1;
    int mPosition = 0;
    QVariant mValue;
};

// JSON text to a tree of QVariant values: QVariantMap, QVariantList, QString, qlonglong or double,
// bool, and the invalid QVariant for null. A little more lenient than the standard: a comma may
// follow an opening bracket, signs may stand inside numbers, any value may stand at the top and
// strings may hold control characters.
class JsonDecoder
{
public:
    // Objects and arrays nested deeper than this are refused: every consumer of the tree, its
    // destructor included, walks it recursively.
    static int const MAX_NESTING = 512;

    // Detects the Unicode encoding of the bytes (byte-order mark, else the pattern of zero bytes),
    // then parses the text.
    bool Parse(QByteArray const& bytes);
    // True with the tree in Result(); false with an invalid result and ErrorString() set to
    // "<message> at line <line> pos <position>".
    bool Parse(QString const& text);

    QVariant Result() const { return mResult; }
    QString ErrorString() const { return mErrorString; }

private:
    QVariant mResult;
    QString mErrorString;
};
