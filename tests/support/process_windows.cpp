// Process on Windows: CreateProcessW with the os layer's quoting, pipes for
// stdout and stderr, and the console's Ctrl+Break for a stop request.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/process.h"
#include "util/os.h"

namespace sd::test {
namespace {

std::wstring wide(const std::string& utf8) { return os::fsPath(utf8).wstring(); }

// Bytes waiting in a pipe, read without blocking; false at its end.
bool drain(void* pipe, std::string& into) {
    // Only what PeekNamedPipe reports is asked of ReadFile, so it doesn't block: with 5000 bytes
    // waiting it reads 4096, then 904. An empty pipe that is still open adds nothing and gives
    // true.
    DWORD waiting = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr)) return false;
    while (waiting > 0) {
        char buf[4096];
        DWORD n = 0;
        if (!ReadFile(pipe, buf, waiting < sizeof buf ? waiting : sizeof buf, &n, nullptr) || n == 0) return false;
        into.append(buf, n);
        waiting -= n;
    }
    return true;
}

}  // namespace

Process::Process(const std::string& program, const std::map<std::string, std::string>& env)
    : Process(program, {}, env) {}

Process::Process(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE outWrite = nullptr, errWrite = nullptr;
    // Large buffers: a chatty program must not stall between our reads.
    if (!CreatePipe(&out_, &outWrite, &inherit, 1 << 20) || !CreatePipe(&err_, &errWrite, &inherit, 1 << 20))
        throw std::runtime_error("CreatePipe failed");
    // CreatePipe made both ends inheritable; the read ends are ours, and only the write ends may
    // pass to the child.
    SetHandleInformation(out_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_, HANDLE_FLAG_INHERIT, 0);

    // One string for the whole environment: each entry ends with a NUL and one more NUL ends the
    // block, as in A=1 NUL B=2 NUL NUL.
    std::wstring block;
    for (const auto& [k, v] : env) block += wide(k + "=" + v) + L'\0';
    block += L'\0';
    // Kept in a variable of its own because CreateProcessW may write into the command line it is
    // given.
    std::wstring line = os::commandLine(program, args);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = outWrite;
    si.hStdError = errWrite;
    PROCESS_INFORMATION pi{};
    // Its own process group, so that a Ctrl+Break reaches it alone.
    const BOOL ok =
        CreateProcessW(wide(program).c_str(), line.data(), nullptr, nullptr, TRUE,
                       CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &si, &pi);
    // With our copies closed, the pipes break when the child's are gone, which is how drain learns
    // of the end.
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (!ok) throw std::runtime_error("CreateProcessW " + program + " failed: " + os::lastError());
    CloseHandle(pi.hThread);
    // The open handle serves wait and TerminateProcess, and keeps Windows from giving the pid to
    // another process until the destructor closes it.
    process_ = pi.hProcess;
    pid_ = static_cast<pid_t>(pi.dwProcessId);
}

Process::~Process() {
    if (!status_) {
        // 128 + 9 = 137, the status the POSIX side reports for a killed process.
        TerminateProcess(process_, 128 + SIGKILL);
        wait(std::chrono::seconds(5));
    }
    CloseHandle(process_);
    CloseHandle(out_);
    CloseHandle(err_);
}

std::optional<std::string> Process::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto nl = outBuf_.find('\n'); nl != std::string::npos) {
            std::string line = outBuf_.substr(0, nl);
            outBuf_.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();  // the C runtime's text mode
            return line;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        const std::size_t before = outBuf_.size();
        if (!drain(out_, outBuf_)) return std::nullopt;
        // Nothing new came; an anonymous pipe can't be waited on with a time-out, so the loop
        // looks again every 10 ms.
        if (outBuf_.size() == before) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void Process::signal(int sig) {
    if (status_) return;
    // The group id equals the pid because the child was started as the root of a new group. Every
    // signal but SIGKILL ends up as the same Ctrl+Break.
    if (sig == SIGKILL) TerminateProcess(process_, 128 + SIGKILL);
    else GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(pid_));
}

std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
    if (status_) return status_;
    if (WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    status_ = static_cast<int>(code);
    return status_;
}

std::string Process::stderrText() {
    std::string text;
    drain(err_, text);
    return text;
}

std::string serverProgram() {
    // The tests are built into tests/ beside the programs.
    std::wstring self(MAX_PATH, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    // The first parent_path drops the file name, the second the tests folder: build/tests/t.exe
    // leads to build/sproutdesk-server.exe.
    return os::pathText(std::filesystem::path(self).parent_path().parent_path() / L"sproutdesk-server.exe");
}

std::map<std::string, std::string> baseEnv(const std::string& home) {
    // Variables not set here are left out rather than passed on empty.
    std::map<std::string, std::string> env{{"HOME", home}};
    // What a Windows program needs of its environment to run at all.
    for (const char* name : {"PATH", "SystemRoot", "SystemDrive", "windir", "TEMP", "TMP", "TZ"})
        if (const auto v = os::env(name)) env[name] = *v;
    return env;
}

}  // namespace sd::test
