#pragma once

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// An X server of the test's own (Xvfb), for tests that move the real pointer or ask which window
// lies under it: never the user's display. Made before the application object; when it comes up,
// DISPLAY names it and Qt uses the xcb platform, else the test stays offscreen. Stopped with the
// object.
class PrivateXServer
{
public:
    explicit PrivateXServer(char const* screen = "1920x1080x24")
    {
        // Tests run side by side: try display numbers until a server of our own comes up. A number
        // in use makes Xvfb exit at once (its lock file).
        for (int attempt = 0; attempt < 20; ++attempt) {
            int const number = 100 + int((getpid() * 7 + attempt * 13) % 800);
            if (Start(number, screen)) {
                std::string const display = ":" + std::to_string(number);
                setenv("DISPLAY", display.c_str(), 1);
                setenv("QT_QPA_PLATFORM", "xcb", 1);
                return;
            }
        }
    }
    ~PrivateXServer() { Stop(); }

    PrivateXServer(PrivateXServer const&) = delete;
    PrivateXServer& operator=(PrivateXServer const&) = delete;

    bool IsRunning() const { return mPid > 0; }

private:
    bool Start(int number, char const* screen)
    {
        std::string const display = ":" + std::to_string(number);
        mPid = fork();
        if (mPid == 0) {
            execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        if (mPid < 0)
            return false;
        std::string const socket = "/tmp/.X11-unix/X" + std::to_string(number);
        for (int i = 0; i < 250; ++i) {
            if (waitpid(mPid, nullptr, WNOHANG) != 0) {
                mPid = -1;
                return false;
            }
            if (access(socket.c_str(), F_OK) == 0) {
                // Still ours a moment later: the socket is not another server's.
                usleep(100 * 1000);
                if (waitpid(mPid, nullptr, WNOHANG) == 0)
                    return true;
                mPid = -1;
                return false;
            }
            usleep(20 * 1000);
        }
        Stop();
        return false;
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
