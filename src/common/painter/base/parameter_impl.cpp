/*
 * Holds the per-type helpers behind every parameter: equality, text writing and text reading for
 * the seven value types, all in the classic locale. It also has the thrower that the base classes
 * call for operations a derived class has to supply. The string conversion is a template
 * instantiated here for just those types.
 */
#include "common/painter/base/parameter_impl.h"

#include "common/painter/image/color_a.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace
{
bool same_float(float a, float b)
{
    // A NaN on either side counts as equal, so a NaN compares equal to any value.
    return a == b || std::isnan(a) || std::isnan(b);
}

// A stream over the text with the classic locale; the process locale must not change the form.
struct TextReader
{
    explicit TextReader(std::string const& text)
        : is(text)
    {
        // Keeps 0.5 reading as one half whatever the global locale is.
        is.imbue(std::locale::classic());
    }
    std::istringstream is;
};

void skip_past(std::istream& is, char c)
{
    // Consumes up to and including c; if c never appears the stream reaches eof, and the next
    // extraction fails.
    is.ignore(std::numeric_limits<std::streamsize>::max(), c);
}
} // namespace

bool parameter_values_equal(int a, int b)
{
    return a == b;
}
bool parameter_values_equal(float a, float b)
{
    return same_float(a, b);
}
bool parameter_values_equal(bool a, bool b)
{
    return a == b;
}
bool parameter_values_equal(std::string const& a, std::string const& b)
{
    return a == b;
}
bool parameter_values_equal(ParameterColorValue const& a, ParameterColorValue const& b)
{
    return a == b;
}
bool parameter_values_equal(Coord2d<int> const& a, Coord2d<int> const& b)
{
    return a == b;
}
bool parameter_values_equal(Coord2d<float> const& a, Coord2d<float> const& b)
{
    return same_float(a.x, b.x) && same_float(a.y, b.y);
}

void parameter_write_value(std::ostream& os, int v)
{
    os << v;
}
void parameter_write_value(std::ostream& os, float v)
{
    // Uses the default precision of six significant digits: 0.1f prints 0.1 and 1234567.0f prints
    // 1.23457e+06.
    os << double(v);
}
void parameter_write_value(std::ostream& os, bool v)
{
    // 1 and 0 match the bool reader, which reads numbers only.
    os << (v ? 1 : 0);
}
void parameter_write_value(std::ostream& os, std::string const& v)
{
    os << v;
}
void parameter_write_value(std::ostream& os, ParameterColorValue const& v)
{
    // Fixed widths whatever the stream's fill and width settings are.
    char text[24];
    // The longest text, (255,255,255,255), is 17 characters plus the terminator, well inside 24.
    std::snprintf(text, sizeof(text), "(%3d,%3d,%3d,%3d)", int(v.r), int(v.g), int(v.b), int(v.a));
    os << text;
}
void parameter_write_value(std::ostream& os, Coord2d<int> const& v)
{
    os << "[" << v.x << ", " << v.y << "]";
}
void parameter_write_value(std::ostream& os, Coord2d<float> const& v)
{
    os << "[" << double(v.x) << ", " << double(v.y) << "]";
}

template <typename T> std::string parameter_value_to_string(T const& v)
{
    std::ostringstream os;
    // The classic locale writes 12345 as 12345, with no grouping separators.
    os.imbue(std::locale::classic());
    parameter_write_value(os, v);
    return os.str();
}

// Only these seven types are instantiated; any other T has no definition outside this file.
template std::string parameter_value_to_string(int const&);
template std::string parameter_value_to_string(float const&);
template std::string parameter_value_to_string(bool const&);
template std::string parameter_value_to_string(std::string const&);
template std::string parameter_value_to_string(ParameterColorValue const&);
template std::string parameter_value_to_string(Coord2d<int> const&);
template std::string parameter_value_to_string(Coord2d<float> const&);

// Reaching the end of the text is no failure; only fail and bad states are.

bool parameter_value_from_string(std::string const& text, int& v)
{
    TextReader r(text);
    // "42 px" gives 42 and true; "2147483648" fails and leaves INT_MAX in v, because a failed
    // extraction still writes v.
    r.is >> v;
    return !r.is.fail();
}
bool parameter_value_from_string(std::string const& text, float& v)
{
    TextReader r(text);
    r.is >> v;
    return !r.is.fail();
}
bool parameter_value_from_string(std::string const& text, bool& v)
{
    TextReader r(text); // without boolalpha: the numbers 0 and 1 only
    r.is >> v;
    return !r.is.fail();
}
bool parameter_value_from_string(std::string const& text, std::string& v)
{
    TextReader r(text);
    // Reads one word: leading whitespace is skipped and reading stops at the next space.
    r.is >> v;
    return !r.is.fail();
}
bool parameter_value_from_string(std::string const& text, ParameterColorValue& v)
{
    TextReader r(text);
    int channels[4];
    // Each extraction skips spaces, so padded text such as "(  0, 12,255,255)" reads back. The
    // fail state is sticky, so one check after the loop covers all four reads.
    skip_past(r.is, '(');
    r.is >> channels[0];
    for (int i = 1; i < 4; ++i) {
        skip_past(r.is, ',');
        r.is >> channels[i];
    }
    if (r.is.fail())
        return false;
    // A channel that does not fit a byte is refused rather than wrapped into another colour.
    for (int c : channels) {
        if (c < 0 || c > 255)
            return false;
    }
    v = ParameterColorValue(static_cast<unsigned char>(channels[0]), static_cast<unsigned char>(channels[1]),
                            static_cast<unsigned char>(channels[2]), static_cast<unsigned char>(channels[3]));
    return true;
}
bool parameter_value_from_string(std::string const& text, Coord2d<int>& v)
{
    TextReader r(text);
    r.is >> v.x >> v.y;
    return !r.is.fail();
}
bool parameter_value_from_string(std::string const& text, Coord2d<float>& v)
{
    TextReader r(text);
    r.is >> v.x >> v.y;
    return !r.is.fail();
}

void parameter_throw_not_overridden(char const* operation)
{
    // Callers that return a value rely on this always throwing.
    throw std::runtime_error(std::string(operation) + " should be overriden by a derived class!");
}
