// Raw HTTP over loopback for the transport tests: a socket from a chosen loopback source
// address (127.0.0.2 is another client address to the server), bytes sent exactly as given,
// and the server's answer read back within a wait.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

class RawConnection {
public:
    explicit RawConnection(int port, const char* source = "127.0.0.1");
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return fd_ >= 0; }
    bool send(std::string_view bytes);  // false once the server has closed or reset
    // The answer up to the end of its body, or what came before the server closed or the
    // wait passed.
    std::string answer(std::chrono::milliseconds wait = std::chrono::seconds(10));
    // Whether the server has sent something (or closed) within the wait.
    bool readable(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    // Reads (and drops) until the server closes: true, or the wait passes: false.
    bool closedByServer(std::chrono::milliseconds wait);

private:
    int fd_ = -1;
};

// One request on a connection of its own; the answer as RawConnection::answer.
std::string rawExchange(int port, const std::string& bytes);
// A POST with a JSON body and Connection: close.
std::string post(const std::string& path, const std::string& body, const std::string& extraHeaders = {});
