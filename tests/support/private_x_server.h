#pragma once

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// An X server of the test's own (Xvfb), for tests that move the real pointer or ask which window
// lies under it, or need OpenGL: never the user's display. Made before the application object; when
// it comes up, DISPLAY names it and Qt uses the xcb platform, else the test stays offscreen. Stopped
// with the object.
class PrivateXServer
{
public:
    explicit PrivateXServer(char const* screen = "1920x1080x24")
    {
        // Xvfb takes a free display number itself (tests run side by side) and writes it to the
        // pipe once it accepts connections.
        int ready[2];
        if (pipe(ready) != 0)
            return;
        mPid = fork();
        if (mPid == 0) {
            close(ready[0]);
            std::string const fd = std::to_string(ready[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        std::string number;
        if (mPid > 0)
            number = ReadDisplayNumber(ready[0]);
        close(ready[0]);
        if (number.empty()) {
            Stop();
            return;
        }
        std::string const display = ":" + number;
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    ~PrivateXServer() { Stop(); }

    PrivateXServer(PrivateXServer const&) = delete;
    PrivateXServer& operator=(PrivateXServer const&) = delete;

    bool IsRunning() const { return mPid > 0; }

private:
    // The number Xvfb writes, ended by a new line; empty when it ended or wrote nothing within 20 s.
    static std::string ReadDisplayNumber(int fd)
    {
        std::string number;
        for (;;) {
            pollfd wait{fd, POLLIN, 0};
            int const ready = poll(&wait, 1, 20000);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return std::string();
            char c = 0;
            ssize_t const got = read(fd, &c, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return std::string();
            if (c == '\n')
                return number;
            number += c;
        }
    }

    void Stop()
    {
        if (mPid > 0) {
            kill(mPid, SIGTERM);
            waitpid(mPid, nullptr, 0);
        }
        mPid = -1;
    }

    pid_t mPid = -1;
};
