// A stand-in for the system browser in the launcher's test: writes the
// command line it was given to %SPROUTDESK_STANDIN_LOG%, fetches the page of
// its --app= address, writes the reply's status line after it and ends, as
// a closed window would.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string narrow(const std::wstring& w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// "HTTP/1.1 200 OK" for GET / of http://127.0.0.1:PORT/, or what failed.
std::string fetchStatus(const std::string& url) {
    const std::string prefix = "http://127.0.0.1:";
    if (url.rfind(prefix, 0) != 0) return "not a loopback address";
    const int port = std::atoi(url.c_str() + prefix.size());
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return "no sockets";
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u_short>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return "cannot connect";
    const std::string request =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
    send(s, request.data(), static_cast<int>(request.size()), 0);
    std::string reply;
    char buf[4096];
    for (int n; (n = recv(s, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
    closesocket(s);
    return reply.substr(0, reply.find("\r\n"));
}

}  // namespace

int main() {
    const std::string line = narrow(GetCommandLineW());
    wchar_t logPath[MAX_PATH];
    if (!GetEnvironmentVariableW(L"SPROUTDESK_STANDIN_LOG", logPath, MAX_PATH)) return 2;
    std::string url;
    if (const auto at = line.find("--app="); at != std::string::npos) {
        url = line.substr(at + 6);
        url = url.substr(0, url.find_first_of("\" "));
    }
    const std::string status = fetchStatus(url);
    FILE* f = _wfopen(logPath, L"wb");
    if (!f) return 3;
    std::fprintf(f, "%s\n%s\n", line.c_str(), status.c_str());
    std::fclose(f);
    return 0;
}
