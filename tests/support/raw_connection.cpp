#include "support/raw_connection.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <thread>

namespace sd::test {
namespace {

#ifdef _WIN32
using Socket = SOCKET;
struct Winsock {
    Winsock() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
};
Socket openSocket() {
    // Winsock must be started before the first socket call; the static does it once per process,
    // whichever object comes first.
    static Winsock once;
    return ::socket(AF_INET, SOCK_STREAM, 0);
}
void closeSocket(Socket s) { ::closesocket(s); }
int pollIn(Socket s, int ms) {
    WSAPOLLFD p{s, POLLRDNORM, 0};
    return ::WSAPoll(&p, 1, ms);
}
constexpr int kNoSignal = 0;
#else
using Socket = int;
Socket openSocket() { return ::socket(AF_INET, SOCK_STREAM, 0); }
void closeSocket(Socket s) { ::close(s); }
int pollIn(Socket s, int ms) {
    pollfd p{s, POLLIN, 0};
    return ::poll(&p, 1, ms);
}
// Sending to a connection the peer has closed would raise SIGPIPE and end the test program; with
// the flag, send returns an error instead.
constexpr int kNoSignal = MSG_NOSIGNAL;
#endif

Socket sock(std::intptr_t fd) { return static_cast<Socket>(fd); }

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

}  // namespace

RawConnection::RawConnection(int port) : fd_(static_cast<std::intptr_t>(openSocket())) {
    const sockaddr_in addr = loopback(port);
    connected_ = ::connect(sock(fd_), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

RawConnection::~RawConnection() { closeSocket(sock(fd_)); }

bool RawConnection::send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const auto n = ::send(sock(fd_), bytes.data() + sent, static_cast<int>(bytes.size() - sent), kNoSignal);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool RawConnection::receive(std::string& out, std::chrono::milliseconds wait) {
    // Silence within the wait counts as true with out unchanged, since the stream may still go on.
    if (pollIn(sock(fd_), static_cast<int>(wait.count())) <= 0) return true;
    char buf[65536];
    const auto n = ::recv(sock(fd_), buf, sizeof buf, 0);
    if (n <= 0) return false;
    out.append(buf, static_cast<std::size_t>(n));
    return true;
}

std::string RawConnection::readAll(std::chrono::milliseconds limit) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + limit;
    // Slices of 50 ms bring the loop back to the clock, so a silent server can't hold it much past
    // the limit.
    while (std::chrono::steady_clock::now() < end && receive(out, std::chrono::milliseconds(50))) {}
    return out;
}

std::string RawConnection::readHead(std::chrono::milliseconds limit) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (out.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < end &&
           receive(out, std::chrono::milliseconds(50))) {}
    // Without an empty line find gives npos, and substr then returns all that came.
    return out.substr(0, out.find("\r\n\r\n"));
}

PortHolder::PortHolder(int port) : fd_(static_cast<std::intptr_t>(openSocket())) {
#ifndef _WIN32
    const int yes = 1;  // closed connections in TIME_WAIT must not keep us out
    setsockopt(sock(fd_), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
    const sockaddr_in a = loopback(port);
    // Other test programs start the real server, which holds 19701 for a
    // moment; wait them out so the port stays taken for the whole test.
    for (int i = 0; i < 200 && !held_; ++i) {
        // Up to 200 tries 50 ms apart, about 10 seconds; after that held_ stays false.
        held_ = ::bind(sock(fd_), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 && ::listen(sock(fd_), 1) == 0;
        if (!held_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

PortHolder::~PortHolder() { closeSocket(sock(fd_)); }

}  // namespace sd::test
