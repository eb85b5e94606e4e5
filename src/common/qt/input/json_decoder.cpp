/*
 * Decodes JSON text into nested QVariant values: QVariantMap for objects, QVariantList for arrays,
 * qlonglong or double for numbers, bool, QString, and an invalid QVariant for null. JsonScanner
 * turns the text into tokens, each with its value. JsonDecoder::Parse drives a table-driven
 * LALR(1) parser over those tokens, building values as rules reduce. Parse(QByteArray) picks the
 * encoding and hands the decoded text to Parse(QString), which leaves the value in mResult or a
 * message with the scanner's line and position in mErrorString. Nesting is limited to MAX_NESTING
 * objects and arrays.
 */
#include "common/qt/input/json_decoder.h"

#include <QStringList>
#include <QTextCodec>
#include <QVariantList>
#include <QVariantMap>
#include <QtGlobal>
#include <vector>

char const* JsonToken::Name(Enum token)
{
    // The order must follow JsonToken::Enum, because the token is the index; expected_message
    // quotes these names. A value outside the enum gives an empty name.
    static char const* const names[COUNT] = {"end of file", "string", "number", "{", "}", "[", "]",
                                             ":", ",", "false", "true", "null", "error"};
    return token >= 0 && token < COUNT ? names[token] : "";
}

// ---- scanner --------------------------------------------------------------------------------------

JsonScanner::JsonScanner(QString const& text)
    : mText(text)
{}

JsonToken::Enum JsonScanner::NextToken()
{
    // Cleared first, so punctuation and keyword tokens carry no value.
    mValue = QVariant();
    int const length = mText.size();
    while (mPosition < length) {
        ushort const c = mText.at(mPosition).unicode();
        switch (c) {
        case '\n':
            // Only line feeds count lines; a lone carriage return is plain whitespace.
            ++mLine;
            ++mPosition;
            continue;
        case '\t':
        case '\r':
        case ' ':
            ++mPosition;
            continue;
        case '"':
            return ScanString();
        case ',':
            ++mPosition;
            return JsonToken::COMMA;
        case ':':
            ++mPosition;
            return JsonToken::COLON;
        case '[':
            ++mPosition;
            return JsonToken::ARRAY_BEGIN;
        case ']':
            ++mPosition;
            return JsonToken::ARRAY_END;
        case '{':
            ++mPosition;
            return JsonToken::OBJECT_BEGIN;
        case '}':
            ++mPosition;
            return JsonToken::OBJECT_END;
        default:
            break;
        }
        // A number may also begin with '+', which JSON itself does not allow.
        if (c == '+' || c == '-' || (c >= '0' && c <= '9'))
            return ScanNumber();
        // Only lowercase letters start a word, so True or NULL is an error.
        if (c >= 'a' && c <= 'z')
            return ScanWord();
        // The unknown character is not consumed.
        return JsonToken::ERROR;
    }
    return JsonToken::END_OF_FILE;
}

JsonToken::Enum JsonScanner::ScanString()
{
    int const length = mText.size();
    ++mPosition;
    QString text;
    while (mPosition < length) {
        QChar const c = mText.at(mPosition);
        if (c == QLatin1Char('"')) {
            ++mPosition;
            mValue = text;
            return JsonToken::STRING;
        }
        // Any other character, control characters and line breaks included, goes into the string
        // as it is; line breaks inside strings are not counted in mLine.
        if (c != QLatin1Char('\\')) {
            text.append(c);
            ++mPosition;
            continue;
        }
        if (mPosition + 1 >= length)
            break;
        int const i = mPosition + 1;
        QChar const escaped = mText.at(i);
        mPosition += 2;
        switch (escaped.unicode()) {
        case 'b':
            text.append(QChar(0x08));
            break;
        case 'f':
            text.append(QChar(0x0C));
            break;
        case 'n':
            text.append(QChar(0x0A));
            break;
        case 'r':
            text.append(QChar(0x0D));
            break;
        case 't':
            text.append(QChar(0x09));
            break;
        case 'u':
            // Four digits, and then at least one more character (the closing quote).
            if (i + 5 < length) {
                bool ok = false;
                ushort const unit = mText.mid(i + 1, 4).toUShort(&ok, 16);
                text.append(QChar(ok ? unit : ushort(0)));
                mPosition = i + 5;
            } else {
                text.append(escaped);
            }
            break;
        default:
            text.append(escaped);
            break;
        }
    }
    // An unterminated string, or a backslash as the last character, consumes the rest of the text.
    mPosition = length;
    return JsonToken::ERROR;
}

JsonToken::Enum JsonScanner::ScanNumber()
{
    int const length = mText.size();
    int const start = mPosition;
    bool negative = false;
    if (mText.at(mPosition) == QLatin1Char('-')) {
        negative = true;
        ++mPosition;
    } else if (mText.at(mPosition) == QLatin1Char('+')) {
        ++mPosition;
    }
    // Unsigned: digits past the range wrap around instead of overflowing.
    quint64 integer = 0;
    bool floating = false;
    while (mPosition < length) {
        ushort const c = mText.at(mPosition).unicode();
        if (c == '+' || c == '-') {
        } else if (c == 'e' || c == 'E' || c == '.') {
            floating = true;
        } else if (c >= '0' && c <= '9') {
            if (!floating)
                integer = integer * 10u + quint64(c - '0');
        } else {
            break;
        }
        ++mPosition;
    }
    if (floating) {
        bool ok = false;
        // The whole run from start is read, sign included: "-1.5e3" gives -1500.0.
        double const value = mText.mid(start, mPosition - start).toDouble(&ok);
        mValue = ok ? value : 0.0;
    } else {
        // For -12 this computes 2^64 - 12, which qlonglong reads back as -12.
        mValue = qlonglong(negative ? quint64(0) - integer : integer);
    }
    return JsonToken::NUMBER;
}

JsonToken::Enum JsonScanner::ScanWord()
{
    int const length = mText.size();
    int const start = mPosition;
    while (mPosition < length) {
        ushort const c = mText.at(mPosition).unicode();
        if (c < 'a' || c > 'z')
            break;
        ++mPosition;
    }
    // The whole lowercase run is compared, so "nulls" or "truex" is an error, not a keyword
    // followed by more text.
    QStringRef const word = mText.midRef(start, mPosition - start);
    if (word == QLatin1String("true"))
        return JsonToken::TRUE_VALUE;
    if (word == QLatin1String("false"))
        return JsonToken::FALSE_VALUE;
    if (word == QLatin1String("null"))
        return JsonToken::NULL_VALUE;
    return JsonToken::ERROR;
}

// ---- parser ---------------------------------------------------------------------------------------

namespace
{
// The LALR(1) automaton of the grammar
//    1 Root: Value
//    2 Object: "{" Members "}"
//    3 Members: string ":" Value
//    4 Members: Members "," string ":" Value
//    5 Members: (empty)
//    6..12 Value: false | true | null | Object | Array | number | string
//   13 Array: "[" Values "]"
//   14 Values: Value
//   15 Values: Values "," Value
//   16 Values: (empty)
// followed by the end of the text. A state with a default reduction takes it on every token it
// cannot shift; a state whose only action is a reduction takes it without reading a token.

int const STATE_COUNT = 27;
// Shifting end of file from state 8 leads here; the parser returns before pushing it.
int const ACCEPT_STATE = 16;

enum Symbol
{
    ROOT,
    OBJECT,
    MEMBERS,
    VALUE,
    ARRAY,
    VALUES,
    SYMBOL_COUNT
};

struct Rule
{
    Symbol lhs;
    int length;
};

// Indexed by rule number, so entry 0 is not a rule; the length is how many stack entries a
// reduction pops, 0 for the empty rules.
Rule const RULES[17] = {
    {ROOT, 0},    {ROOT, 1},  {OBJECT, 3}, {MEMBERS, 3}, {MEMBERS, 5}, {MEMBERS, 0},
    {VALUE, 1},   {VALUE, 1}, {VALUE, 1},  {VALUE, 1},   {VALUE, 1},   {VALUE, 1},
    {VALUE, 1},   {ARRAY, 3}, {VALUES, 1}, {VALUES, 3},  {VALUES, 0},
};

// Per state: the default reduction (0: none) and whether the state shifts anything at all.
int const DEFAULT_REDUCTION[STATE_COUNT] = {0, 12, 11, 5, 16, 6, 7, 8, 0, 1, 9, 10, 0, 0,
                                            0, 14, 0, 0, 2,  0, 13, 0, 3, 0, 15, 0, 4};

struct Tables
{
    // -1 marks a token that has no shift in that state.
    int shift[STATE_COUNT][JsonToken::COUNT];
    // The state entered after a reduction to a symbol, looked up by the state uncovered beneath
    // it.
    int go[STATE_COUNT][SYMBOL_COUNT];
    bool shifts[STATE_COUNT];

    Tables()
    {
        for (int s = 0; s < STATE_COUNT; ++s) {
            for (int t = 0; t < JsonToken::COUNT; ++t)
                shift[s][t] = -1;
            for (int n = 0; n < SYMBOL_COUNT; ++n)
                go[s][n] = -1;
        }
        // The states where a value begins.
        auto valueStart = [this](int s, int valueState) {
            shift[s][JsonToken::STRING] = 1;
            shift[s][JsonToken::NUMBER] = 2;
            shift[s][JsonToken::OBJECT_BEGIN] = 3;
            shift[s][JsonToken::ARRAY_BEGIN] = 4;
            shift[s][JsonToken::FALSE_VALUE] = 5;
            shift[s][JsonToken::TRUE_VALUE] = 6;
            shift[s][JsonToken::NULL_VALUE] = 7;
            // Each place where a value can appear returns to its own state after the value, and
            // that state decides what may follow; objects and arrays pass through states 10 and 11
            // first.
            go[s][VALUE] = valueState;
            go[s][OBJECT] = 10;
            go[s][ARRAY] = 11;
        };
        valueStart(0, 9);
        go[0][ROOT] = 8;
        // After '{', a string starts Members; on any other token, state 3's default reduction 5
        // supplies empty Members, so {} parses.
        shift[3][JsonToken::STRING] = 12;
        go[3][MEMBERS] = 13;
        // After '[', default reduction 16 likewise gives empty Values, so [] parses.
        valueStart(4, 15);
        go[4][VALUES] = 14;
        shift[8][JsonToken::END_OF_FILE] = ACCEPT_STATE;
        shift[12][JsonToken::COLON] = 17;
        shift[13][JsonToken::OBJECT_END] = 18;
        shift[13][JsonToken::COMMA] = 19;
        shift[14][JsonToken::ARRAY_END] = 20;
        shift[14][JsonToken::COMMA] = 21;
        valueStart(17, 22);
        shift[19][JsonToken::STRING] = 23;
        valueStart(21, 24);
        shift[23][JsonToken::COLON] = 25;
        valueStart(25, 26);
        // shifts tells the parser whether a state needs a lookahead token at all.
        for (int s = 0; s < STATE_COUNT; ++s) {
            shifts[s] = false;
            for (int t = 0; t < JsonToken::COUNT; ++t)
                shifts[s] = shifts[s] || shift[s][t] >= 0;
        }
    }
};

Tables const& tables()
{
    // Built once on first use and shared by every parse.
    static Tables const t;
    return t;
}

// One entry of the parse stack: the state, the symbol's value, and the object or array that a
// Members or Values symbol is building.
struct StackEntry
{
    int state = 0;
    QVariant value;
    QVariantMap map;
    QVariantList list;
};

// "Expected 'a', 'b'" for the one or two tokens the state could shift; empty otherwise.
QString expected_message(int state)
{
    Tables const& t = tables();
    QStringList names;
    for (int token = 0; token < JsonToken::COUNT; ++token) {
        if (t.shift[state][token] >= 0)
            names.append(QStringLiteral("'%1'").arg(QLatin1String(JsonToken::Name(JsonToken::Enum(token)))));
    }
    // States where a value begins can shift seven tokens and give an empty message; state 12 gives
    // "Expected ':'" and state 13 gives "Expected '}', ','".
    if (names.isEmpty() || names.size() > 2)
        return QString();
    return QStringLiteral("Expected ") + names.join(QStringLiteral(", "));
}
} // namespace

bool JsonDecoder::Parse(QByteArray const& bytes)
{
    // A byte order mark decides the encoding when present.
    QTextCodec* codec = QTextCodec::codecForUtfText(bytes, nullptr);
    if (!codec) {
        int mib = 106;
        // Without a byte order mark, the zero bytes among the first three tell the encoding, since
        // JSON text starts with an ASCII character. For example, {" in UTF-16LE is 7B 00 22 00: b0
        // and b2 are set and b1 is not. Fewer than four bytes stay UTF-8.
        if (bytes.size() >= 4) {
            bool const b0 = bytes.at(0) != 0;
            bool const b1 = bytes.at(1) != 0;
            bool const b2 = bytes.at(2) != 0;
            if (b0 && b1)
                mib = 106; // UTF-8
            else if (b0 && b2)
                mib = 1014; // UTF-16LE
            else if (b0)
                mib = 1019; // UTF-32LE
            else if (b1)
                mib = 1013; // UTF-16BE
            else
                mib = 1018; // UTF-32BE
        }
        codec = QTextCodec::codecForMib(mib);
    }
    // If Qt has no codec for the MIB, codec stays null and the bytes are read as UTF-8.
    return Parse(codec ? codec->toUnicode(bytes) : QString::fromUtf8(bytes));
}

bool JsonDecoder::Parse(QString const& text)
{
    // Cleared first, so a failed parse leaves no earlier result or message behind.
    mResult = QVariant();
    mErrorString.clear();

    Tables const& t = tables();
    JsonScanner scanner(text);
    std::vector<StackEntry> stack;
    stack.reserve(128);
    // The bottom entry holds state 0.
    stack.emplace_back();
    QVariant result;
    int depth = 0;
    bool haveToken = false;
    JsonToken::Enum token = JsonToken::END_OF_FILE;

    auto fail = [&](QString const& message) {
        mErrorString = QStringLiteral("%1 at line %2 pos %3").arg(message).arg(scanner.Line()).arg(scanner.Position());
        return false;
    };

    for (;;) {
        int const state = stack.back().state;
        int rule = DEFAULT_REDUCTION[state];
        // A state that shifts nothing reduces without reading, so the lookahead is read only when
        // needed and is kept across reductions until it is shifted.
        if (t.shifts[state]) {
            if (!haveToken) {
                token = scanner.NextToken();
                haveToken = true;
            }
            int const next = t.shift[state][token];
            if (next == ACCEPT_STATE) {
                mResult = result;
                return true;
            }
            if (next >= 0) {
                // depth counts open objects and arrays: it rises on each shifted bracket and falls
                // when rule 2 or 13 reduces.
                if (token == JsonToken::OBJECT_BEGIN || token == JsonToken::ARRAY_BEGIN) {
                    if (++depth > MAX_NESTING)
                        return fail(QStringLiteral("Nesting deeper than %1").arg(MAX_NESTING));
                }
                StackEntry entry;
                entry.state = next;
                entry.value = scanner.Value();
                stack.push_back(std::move(entry));
                haveToken = false;
                continue;
            }
            // No shift and no default reduction means a syntax error. Text after the root, as in
            // "1 2", fails in state 8 with "Expected 'end of file'"; empty text fails in state 0.
            if (rule == 0)
                return fail(expected_message(state));
        }

        // Reduce by the rule; top is the last symbol of its right-hand side.
        size_t const top = stack.size() - 1;
        StackEntry made;
        switch (rule) {
        case 1:
            result = stack[top].value;
            made.value = result;
            break;
        case 2:
            made.value = QVariant(stack[top - 1].map);
            --depth;
            break;
        case 3:
            // QVariantMap::insert replaces an existing key, so for a repeated key the last value
            // wins.
            made.map.insert(stack[top - 2].value.toString(), stack[top].value);
            break;
        case 4:
            // The map built so far is moved out of the Members entry about to be popped, not
            // copied.
            made.map = std::move(stack[top - 4].map);
            made.map.insert(stack[top - 2].value.toString(), stack[top].value);
            break;
        case 5:
            break;
        case 6:
            made.value = false;
            break;
        case 7:
            made.value = true;
            break;
        case 8:
            // null is left as an invalid QVariant.
            break;
        case 13:
            made.value = QVariant(stack[top - 1].list);
            --depth;
            break;
        case 14:
            made.list.append(stack[top].value);
            break;
        case 15:
            made.list = std::move(stack[top - 2].list);
            made.list.append(stack[top].value);
            break;
        case 16:
            break;
        default: // 9..12: the value passes up
            made.value = stack[top].value;
            break;
        }
        // Pops the right-hand side; empty rules pop nothing and still push their symbol.
        stack.resize(stack.size() - size_t(RULES[rule].length));
        // Tracing "[1]": state 0 shifts '[' to 4 and the number to 2; rule 11 gives Value, goto
        // 15; rule 14 gives Values, goto 14; ']' shifts to 20; rule 13 gives Array, goto 11; rule
        // 10 gives Value, goto 9; rule 1 gives Root, goto 8; end of file then accepts.
        made.state = t.go[stack.back().state][RULES[rule].lhs];
        Q_ASSERT(made.state >= 0);
        stack.push_back(std::move(made));
    }
}
