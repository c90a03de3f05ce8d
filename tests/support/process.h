#pragma once
// Starting the real programs from tests: no shell, arguments as a list, a
// controlled environment, stdout and stderr captured. Stopped by pid.
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <map>
#include <optional>
#include <string>
#include <vector>

#ifndef SIGKILL
#define SIGKILL 9  // on Windows: TerminateProcess; SIGTERM and SIGINT are a Ctrl+Break
#endif

namespace sd::test {

class Process {
public:
    // env replaces the environment entirely.
    Process(const std::string& program, const std::map<std::string, std::string>& env);
    Process(const std::string& program, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env);
    ~Process();  // kills (SIGKILL) and reaps a process still running

    // The next stdout line, or nullopt at end of output or time-out.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    void signal(int sig);
    // Exit status, or nullopt when still running after the timeout.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // All of stderr (call after the process ended).
    std::string stderrText();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
#ifdef _WIN32
    void* process_ = nullptr;
    void* out_ = nullptr;
    void* err_ = nullptr;
#else
    int out_ = -1, err_ = -1;
#endif
    std::string outBuf_;
    std::optional<int> status_;
};

// The headless program of this build.
std::string serverProgram();

// The environment a started program gets: PATH, HOME and the given extras.
std::map<std::string, std::string> baseEnv(const std::string& home);

}  // namespace sd::test
