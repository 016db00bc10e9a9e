// delay_proxy: a TCP proxy that stands for a slow link between a client and qnmrprce-server.
// Every chunk of bytes is held for the given delay before it is passed on, in each direction
// (a round trip costs twice the delay; the bandwidth is not limited), and the proxy counts the
// request-answer turns: each time bytes come back from the server after the client has sent
// some. Used by bench/slow_link/run.sh:
//   delay_proxy LISTEN_PORT TARGET_HOST:PORT DELAY_MS COUNT_FILE
// Listens on 127.0.0.1 (port 0 takes a free one); prints "listening on PORT" on its first line;
// keeps COUNT_FILE holding the number of turns so far (rewritten every 100 ms). Ends on SIGTERM.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<long> gTurns{0};

struct Chunk {
    Clock::time_point due;
    std::vector<char> bytes;  // empty: the sender closed
};

// One direction of one connection: a reader that stamps chunks, a writer that sends each at its
// time.
class Pipe {
public:
    Pipe(int from, int to, std::chrono::milliseconds delay) : from_(from), to_(to), delay_(delay) {}

    // onChunk runs for every chunk read (for the turn count).
    template <typename OnChunk>
    void read(OnChunk&& onChunk)
    {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(from_, buffer, sizeof buffer, 0);
            Chunk chunk{Clock::now() + delay_, {}};
            if (n > 0) {
                onChunk();
                chunk.bytes.assign(buffer, buffer + n);
            }
            {
                std::lock_guard lock(mutex_);
                queue_.push_back(std::move(chunk));
            }
            wake_.notify_one();
            if (n <= 0) return;
        }
    }

    void write()
    {
        for (;;) {
            Chunk chunk;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !queue_.empty(); });
                chunk = std::move(queue_.front());
                queue_.pop_front();
            }
            std::this_thread::sleep_until(chunk.due);
            if (chunk.bytes.empty()) {
                ::shutdown(to_, SHUT_WR);
                return;
            }
            size_t sent = 0;
            while (sent < chunk.bytes.size()) {
                const ssize_t n = ::send(to_, chunk.bytes.data() + sent, chunk.bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) return;
                sent += size_t(n);
            }
        }
    }

private:
    int from_, to_;
    std::chrono::milliseconds delay_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Chunk> queue_;
};

int connectTo(const std::string& hostPort)
{
    const auto colon = hostPort.rfind(':');
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(hostPort.substr(0, colon).c_str(), hostPort.substr(colon + 1).c_str(), &hints, &found) != 0) return -1;
    int fd = ::socket(found->ai_family, SOCK_STREAM, 0);
    if (::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(found);
    return fd;
}

void noDelay(int fd)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void serve(int client, std::string target, std::chrono::milliseconds delay)
{
    const int server = connectTo(target);
    if (server < 0) {
        ::close(client);
        return;
    }
    noDelay(client);
    noDelay(server);
    auto up = std::make_shared<Pipe>(client, server, delay);
    auto down = std::make_shared<Pipe>(server, client, delay);
    auto clientSpoke = std::make_shared<std::atomic<bool>>(false);
    std::thread upWriter([up] { up->write(); });
    std::thread downWriter([down] { down->write(); });
    std::thread upReader([up, clientSpoke] { up->read([&] { *clientSpoke = true; }); });
    down->read([&] {
        if (clientSpoke->exchange(false)) ++gTurns;
    });
    upReader.join();
    upWriter.join();
    downWriter.join();
    ::close(client);
    ::close(server);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: delay_proxy LISTEN_PORT TARGET_HOST:PORT DELAY_MS COUNT_FILE\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string target = argv[2];
    const std::chrono::milliseconds delay(std::atoi(argv[3]));
    const std::string countFile = argv[4];

    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 64) != 0) {
        std::perror("delay_proxy");
        return 1;
    }
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::printf("listening on %d\n", ntohs(address.sin_port));
    std::fflush(stdout);

    std::thread([countFile] {
        for (;;) {
            std::ofstream(countFile + ".tmp") << gTurns.load() << "\n";
            std::rename((countFile + ".tmp").c_str(), countFile.c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }).detach();

    for (;;) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0) continue;
        std::thread(serve, client, target, delay).detach();
    }
}
