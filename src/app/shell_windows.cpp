// The Windows shell: no web view of our own yet. The system browser shows
// the page the program serves, in app mode (a window without tabs or an
// address bar) and with a private profile under the data folder, so that its
// process lives exactly as long as that window. A true web-view shell can
// replace this file behind the same Run.
#include <windows.h>

#include <optional>
#include <string>

#include "app/shell.h"
#include "config/config.h"
#include "util/os.h"

namespace sd::app {
namespace {

std::wstring widen(const std::string& s) { return os::fsPath(s).wstring(); }

// The browsers Windows registers under App Paths, the system's own first.
constexpr const wchar_t* kBrowsers[] = {L"msedge.exe", L"chrome.exe"};

std::optional<std::wstring> registeredPath(HKEY root, const wchar_t* exe) {
    const std::wstring key = std::wstring(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + exe;
    wchar_t value[MAX_PATH * 2];
    DWORD size = sizeof value;
    if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring path(value);
    if (path.size() > 1 && path.front() == L'"') path = path.substr(1, path.find(L'"', 1) - 1);
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    return path;
}

std::optional<std::wstring> findBrowser() {
    for (const wchar_t* exe : kBrowsers)
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
            if (auto p = registeredPath(root, exe)) return p;
    return std::nullopt;
}

void quote(std::wstring& line, const std::wstring& arg) {
    line += L" \"";
    line += arg;  // none of ours holds a quote or ends in a backslash
    line += L'"';
}

// Opens url in its own app window; returns the browser's process, or
// nullptr when it could not be started.
HANDLE openWindow(const std::wstring& browser, const std::string& url, const std::string& profile,
                  const WindowOptions& options) {
    std::wstring line = L"\"" + browser + L"\"";
    quote(line, L"--app=" + widen(url));
    quote(line, L"--user-data-dir=" + widen(profile));
    quote(line, L"--window-size=" + std::to_wstring(options.width) + L"," + std::to_wstring(options.height));
    quote(line, L"--no-first-run");
    quote(line, L"--no-default-browser-check");
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(browser.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, nullptr,
                        nullptr, &si, &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

void tell(const std::wstring& text) {
    MessageBoxW(nullptr, text.c_str(), L"芽园台 Sproutdesk", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

// The running program's address, kept in the data folder while it runs.
std::string addressFile(const config::Config& c) { return config::joinPath(c.DataDir, "window.url"); }

std::string readAddress(const std::string& path) {
    const auto f = os::File::open(path, os::File::Mode::Read);
    if (!f) return "";
    char buf[256];
    const long long n = f->read(buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
}

}  // namespace

const bool kShowsServedPage = true;

void Run(const WindowOptions& options) {
    const config::Config c = config::Load();
    const std::string profile = config::joinPath(c.DataDir, "browser");
    const auto browser = findBrowser();
    if (!browser) {
        tell(L"未找到系统浏览器，无法打开窗口。\n请安装或修复 Windows 自带的浏览器后再启动本程序。");
        throw ShellError("no system browser found (App Paths)");
    }

    // One program per user: a second start opens the running one's page.
    const std::wstring mutexName = L"Local\\Sproutdesk-" + std::to_wstring(std::hash<std::string>{}(c.DataDir));
    HANDLE instance = CreateMutexW(nullptr, TRUE, mutexName.c_str());
    if (instance && GetLastError() == ERROR_ALREADY_EXISTS) {
        const std::string url = readAddress(addressFile(c));
        CloseHandle(instance);
        if (url.empty()) throw ShellError("the running program's address is not known yet");
        HANDLE other = openWindow(*browser, url, profile, options);
        if (!other) throw ShellError("cannot start the browser: " + os::lastError());
        CloseHandle(other);
        return;
    }

    App* app = options.startup ? options.startup() : nullptr;
    const std::string url = (app ? app->APIBaseURL() : std::string()) + "/";
    const std::string marker = addressFile(c);
    os::removeFile(marker);
    if (auto f = os::File::open(marker, os::File::Mode::CreateNew)) f->writeAll(url.data(), url.size());

    HANDLE process = openWindow(*browser, url, profile, options);
    if (!process) {
        const std::string why = os::lastError();
        os::removeFile(marker);
        tell(L"无法启动系统浏览器。");
        throw ShellError("cannot start the browser: " + why);
    }
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
    os::removeFile(marker);
    if (instance) CloseHandle(instance);
}

}  // namespace sd::app
