#pragma once

#include <chrono>
#include <iosfwd>

// Times the stages of a long set-up and prints one line a stage on standard output:
// "<source>:<function>(): Timer t<stage> duration: <seconds> FPS: <1/seconds>".
class StageTimer
{
public:
    StageTimer(char const* source, char const* function);

    // Prints the time since the previous stage (or since construction) and starts the next stage.
    void Stage(int number);

    static void WriteLine(std::ostream& out, char const* source, char const* function, int number,
                          double seconds);

private:
    char const* mSource;
    char const* mFunction;
    std::chrono::steady_clock::time_point mStart;
};
