#pragma once

#include <functional>

// Runs its exit action when the scope ends, normally or by an exception.
// The action must not be empty.
class ScopedGuard
{
public:
    explicit ScopedGuard(std::function<void()> exitAction)
        : mExitAction(std::move(exitAction))
    {}
    ~ScopedGuard() { mExitAction(); }

    ScopedGuard(ScopedGuard const&) = delete;
    ScopedGuard& operator=(ScopedGuard const&) = delete;

protected:
    ScopedGuard() = default; // derived guards store their action before taking their first step
    void SetExitAction(std::function<void()> exitAction) { mExitAction = std::move(exitAction); }

private:
    std::function<void()> mExitAction;
};
