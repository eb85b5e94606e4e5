/*
 * Reports elapsed steady-clock time for each stage: Stage measures from the last mark, prints,
 * then resets the mark. WriteLine builds the whole line in a private stream and writes it in one
 * call.
 */
#include "common/painter/base/stage_timer.h"

#include <iostream>
#include <sstream>

StageTimer::StageTimer(char const* source, char const* function)
    : mSource(source)
    , mFunction(function)
    , mStart(std::chrono::steady_clock::now())
{}

void StageTimer::Stage(int number)
{
    auto const now = std::chrono::steady_clock::now();
    double const seconds = std::chrono::duration<double>(now - mStart).count();
    WriteLine(std::cout, mSource, mFunction, number, seconds);
    // The mark is taken after printing, so the time spent on output is not counted in the next
    // stage.
    mStart = std::chrono::steady_clock::now();
}

void StageTimer::WriteLine(std::ostream& out, char const* source, char const* function, int number,
                           double seconds)
{
    // One write per line: stages of several threads print at the same time.
    std::ostringstream line;
    // Takes over the target's precision and flags, so the numbers look as if written to it
    // directly.
    line.copyfmt(out);
    line << source << ":" << function << "(): Timer t" << number << " duration: " << seconds
         << " FPS: " << 1.0 / seconds << "\n";
    out << line.str();
}
