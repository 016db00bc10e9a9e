// Loopback sockets for the transport tests (RawHttp.h).
#include "tests/server/RawHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Binding before connecting is what makes the server see the chosen source address. If either step
// fails the socket is closed and fd_ becomes -1, which connected() reports.
RawConnection::RawConnection(int port, const char* source)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the system picks a free one.
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RawConnection::~RawConnection()
{
    if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // The kernel may take only part of the bytes, hence the loop. Without MSG_NOSIGNAL,
        // writing to a closed connection would raise SIGPIPE and end the test process.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

std::string RawConnection::answer(std::chrono::milliseconds wait)
{
    const auto until = std::chrono::steady_clock::now() + wait;
    std::string answer;
    char buffer[4096];
    for (;;) {
        // Recomputed on each round, so bytes trickling in cannot stretch the total wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) break;
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        answer.append(buffer, size_t(n));
        const size_t headersEnd = answer.find("\r\n\r\n");
        const size_t length = answer.find("Content-Length: ");
        // With the blank line found at 100 and a Content-Length of 25, the answer is complete at
        // 129 bytes. Without that header, reading goes on until close or timeout.
        if (headersEnd != std::string::npos && length != std::string::npos &&
            answer.size() >= headersEnd + 4 + std::stoul(answer.substr(length + 16)))
            break;
    }
    return answer;
}

bool RawConnection::readable(std::chrono::milliseconds wait)
{
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, int(wait.count())) > 0;
}

bool RawConnection::closedByServer(std::chrono::milliseconds wait)
{
    const auto until = std::chrono::steady_clock::now() + wait;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) return false;
        // A reset, where read gives -1, counts as closed too.
        if (::read(fd_, buffer, sizeof buffer) <= 0) return true;
    }
}

std::string rawExchange(int port, const std::string& bytes)
{
    RawConnection connection(port);
    if (!connection.connected()) return "connect failed";
    // The result is ignored, because the server may answer and close before taking all the bytes.
    connection.send(bytes);
    return connection.answer();
}

// Each extra header must bring its own \r\n, since Content-Length follows directly.
std::string post(const std::string& path, const std::string& body, const std::string& extraHeaders)
{
    return "POST " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: application/json\r\n" + extraHeaders +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}
