/*
 * Starts a child program with posix_spawn and ties its stdout and stderr to two pipes that the
 * object reads. Lines are cut out of outBuf_, which holds stdout bytes already read but not yet
 * returned, while stderr is collected in one go. The exit status goes into status_ when the child
 * is reaped, and from then on signal, wait and the destructor leave the pid alone.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace sd::test {

Process::Process(const std::string& program, const std::map<std::string, std::string>& env)
    : Process(program, {}, env) {}

Process::Process(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env) {
    // O_CLOEXEC keeps the four pipe ends out of the child; the copies that dup2 makes as 1 and 2
    // don't carry the flag and survive the exec.
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<std::string> envText;
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    // The pointers are taken only once envText is full, since a growing vector moves its strings
    // and would leave earlier pointers dangling.
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText{program};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While we held a write end open, reading would never see the end of the child's output.
    close(outPipe[1]);
    close(errPipe[1]);
    out_ = outPipe[0];
    err_ = errPipe[0];
    if (rc != 0) throw std::runtime_error("posix_spawn " + program + " failed");
}

Process::~Process() {
    if (!status_) {
        ::kill(pid_, SIGKILL);
        wait(std::chrono::seconds(5));
    }
    close(out_);
    close(err_);
}

std::optional<std::string> Process::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // One read may bring several lines; those left over are served from here without touching
        // the pipe, even when the time is up.
        if (auto nl = outBuf_.find('\n'); nl != std::string::npos) {
            std::string line = outBuf_.substr(0, nl);
            outBuf_.erase(0, nl + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        char buf[4096];
        const ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) return std::nullopt;
        outBuf_.append(buf, static_cast<std::size_t>(n));
    }
}

void Process::signal(int sig) {
    if (!status_) ::kill(pid_, sig);
}

std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
    if (status_) return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The body runs before the clock is looked at, so a timeout of 0 still checks once.
    do {
        int st = 0;
        if (waitpid(pid_, &st, WNOHANG) == pid_) {
            // A death by signal is reported the way shells do: SIGKILL is 9, so 128 + 9 = 137.
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return status_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

std::string Process::stderrText() {
    std::string text;
    char buf[4096];
    // Non-blocking, so the loop ends when the pipe is empty even if some other process still holds
    // its write end.
    int flags = fcntl(err_, F_GETFL);
    fcntl(err_, F_SETFL, flags | O_NONBLOCK);
    for (ssize_t n; (n = read(err_, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    return text;
}

std::string serverProgram() { return SPROUTDESK_SERVER_BIN; }

std::map<std::string, std::string> baseEnv(const std::string& home) {
    const char* path = std::getenv("PATH");
    std::map<std::string, std::string> env{{"PATH", path ? path : "/usr/bin:/bin"}, {"HOME", home}};
    if (const char* tz = std::getenv("TZ")) env["TZ"] = tz;
    return env;
}

}  // namespace sd::test
