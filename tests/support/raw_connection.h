#pragma once
// Loopback sockets of the tests' own: a connection that sends bytes a well
// behaved client would not, and a port held so the program must take another.
#include <chrono>
#include <cstdint>
#include <string>

namespace sd::test {

class RawConnection {
public:
    explicit RawConnection(int port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }
    // False once the server has stopped taking bytes.
    bool send(const std::string& bytes);
    // Everything received until the server closes or `limit` has passed.
    std::string readAll(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
    // The bytes up to the end of the reply's head (without the empty line).
    std::string readHead(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

private:
    // Bytes into out; false at the end of the stream or on failure.
    bool receive(std::string& out, std::chrono::milliseconds wait);
    std::intptr_t fd_;
    bool connected_ = false;
};

// Holds a loopback port for the life of the object.
class PortHolder {
public:
    explicit PortHolder(int port);
    ~PortHolder();
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    bool held() const { return held_; }

private:
    std::intptr_t fd_;
    bool held_ = false;
};

}  // namespace sd::test
