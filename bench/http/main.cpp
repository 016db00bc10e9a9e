// http_bench: the HTTP transport of qnmrprce-server over loopback, as measured for
// bench/README.md, all in one run against one server process:
//   - the bare TCP ping-pong (a request-sized message and an answer-sized one, TCP_NODELAY,
//     one kept connection, an echo thread) beside the HTTP round trip of GET /v1/health with a
//     plain Beast client, with cpp-httplib (the client's former library) and with raw sockets,
//     of a small POST with the client's HttpConnection and with raw sockets, and a small
//     authenticated call through the real client (HttpAppServer);
//   - the latency of a normal client's requests while 1,000 connections trickle bytes;
//   - the server's peak memory while chunked bodies over the limit arrive.
//   http_bench [ROUND_TRIPS]   (default 20000)
#include "platform/data/remote/HttpConnection.h"
#include "platform/data/remote/HttpTransport.h"
#include "platform/data/wire/Transport.h"
#include "server/demo/DemoData.h"
#include "tests/perf/ServerProcess.h"
#include "tests/server/RawHttp.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <httplib.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
namespace asio = boost::asio;
namespace beast = boost::beast;

struct Figures {
    double mean, p50, p99, max;
};

Figures figures(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v) sum += x;
    const auto at = [&](double p) { return v[std::min(v.size() - 1, size_t(p * double(v.size())))]; };
    return {sum / double(v.size()), at(0.50), at(0.99), v.back()};
}

// Microseconds of each call of one, after a warm-up.
std::vector<double> timed(int count, const std::function<void()>& one)
{
    for (int i = 0; i < std::min(500, count); ++i) one();
    std::vector<double> us;
    us.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const auto started = Clock::now();
        one();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
    }
    return us;
}

// The same for two calls taken in turns, so that both meet the machine in the same state.
std::pair<std::vector<double>, std::vector<double>> timedInTurns(int count, const std::function<void()>& a,
                                                                 const std::function<void()>& b)
{
    std::vector<double> first, second;
    const auto both = [&] {
        const auto started = Clock::now();
        a();
        const auto between = Clock::now();
        b();
        first.push_back(std::chrono::duration<double, std::micro>(between - started).count());
        second.push_back(std::chrono::duration<double, std::micro>(Clock::now() - between).count());
    };
    timed(count, both);
    first.erase(first.begin(), first.end() - count);  // the warm-up's
    second.erase(second.begin(), second.end() - count);
    return {first, second};
}

void print(const char* what, const Figures& f)
{
    std::printf("%-58s mean %7.1f us  p50 %7.1f us  p99 %7.1f us  max %8.1f us\n", what, f.mean, f.p50, f.p99, f.max);
}

void readExactly(int fd, char* into, size_t n)
{
    while (n > 0) {
        const ssize_t got = ::read(fd, into, n);
        if (got <= 0) throw std::runtime_error("ping-pong peer closed");
        into += got;
        n -= size_t(got);
    }
}

// One kept TCP connection to an echo thread that answers each message of kAsk bytes with kAnswer
// bytes: the floor under any request and answer over loopback.
class PingPong {
public:
    static constexpr size_t kAsk = 120, kAnswer = 140;  // about a health request and its answer

    PingPong()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 1);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        echo_ = std::thread([this] {
            const int fd = ::accept(listener_, nullptr, nullptr);
            noDelay(fd);
            char ask[kAsk], answer[kAnswer] = {};
            try {
                for (;;) {
                    readExactly(fd, ask, kAsk);
                    (void)!::write(fd, answer, kAnswer);
                }
            } catch (const std::exception&) {
            }
            ::close(fd);
        });
        client_ = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(client_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        noDelay(client_);
    }

    ~PingPong()
    {
        ::shutdown(client_, SHUT_RDWR);
        ::close(client_);
        echo_.join();
        ::close(listener_);
    }

    void once()
    {
        char ask[kAsk] = {}, answer[kAnswer];
        (void)!::write(client_, ask, kAsk);
        readExactly(client_, answer, kAnswer);
    }

private:
    static void noDelay(int fd)
    {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }

    int listener_, client_;
    std::thread echo_;
};

long long peakKb(qint64 pid, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(int(strlen(field))).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Sends a chunked body of 1 MiB chunks until the server answers; true when the answer is 413.
bool chunkedOverTheLimit(int port)
{
    RawConnection c(port);
    c.send("POST /v1/records HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
    const std::string chunk = "100000\r\n" + std::string(0x100000, 'a') + "\r\n";
    for (int i = 0; i < 200 && !c.readable() && c.send(chunk); ++i) {
    }
    return c.answer(std::chrono::seconds(20)).rfind("HTTP/1.1 413", 0) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    registerHttpTransports();
    const int trips = argc > 1 ? std::max(1000, atoi(argv[1])) : 20000;

    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("http.db"));
    {
        SqlConnection connection({Backend::SQLite, database}, ConnectionRole::Owner, true);
        DemoOptions options;
        options.contracts = 40;
        options.months = 1;
        buildDemoData(connection, options);
    }
    ServerProcess server(database, {QStringLiteral("--max-per-address"), QStringLiteral("0")});
    server.start();

    // Round trips, all in this run so that they share the machine's state.
    {
        PingPong pingPong;
        print("bare TCP ping-pong (120 B out, 140 B back)", figures(timed(trips, [&] { pingPong.once(); })));
    }
    httplib::Client lib("127.0.0.1", server.port());
    lib.set_tcp_nodelay(true);
    lib.set_keep_alive(true);
    print("GET /v1/health, cpp-httplib client (the former client)", figures(timed(trips, [&] {
              if (!lib.Get("/v1/health")) throw std::runtime_error("health failed");
          })));
    {
        asio::io_context io;
        beast::tcp_stream stream(io);
        stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(server.port())));
        stream.socket().set_option(asio::ip::tcp::no_delay(true));
        beast::flat_buffer buffer;
        beast::http::request<beast::http::empty_body> request(beast::http::verb::get, "/v1/health", 11);
        request.set(beast::http::field::host, "127.0.0.1");
        print("GET /v1/health, plain Beast client", figures(timed(trips, [&] {
                  beast::http::write(stream, request);
                  beast::http::response<beast::http::string_body> response;
                  beast::http::read(stream, buffer, response);
              })));
    }
    {
        RawConnection raw(server.port());
        const std::string request = "GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        print("GET /v1/health, raw socket client", figures(timed(trips, [&] {
                  raw.send(request);
                  raw.answer();
              })));
    }
    // The client's own connection, with a small body on a route the server answers at once on
    // its I/O thread (an unknown one: 404), in turns with raw sockets sending the same bytes.
    {
        HttpConnection connection("127.0.0.1", server.port(), false, std::chrono::seconds(30));
        const QByteArray body("{}");
        RawConnection raw(server.port());
        const std::string request =
            "POST /v1/nothing HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
        const auto [real, bare] = timedInTurns(
            trips,
            [&] {
                if (connection.post("/v1/nothing", body, std::string()).status != 404) throw std::runtime_error("not 404");
            },
            [&] {
                raw.send(request);
                raw.answer();
            });
        print("POST (404 at once), HttpConnection (the real client)", figures(real));
        print("POST (404 at once), raw socket client, in turns with it", figures(bare));
    }
    const auto client = openTransport(ConnectionTarget{QStringLiteral("http"), server.address(), {}, 30000});
    const Credentials demo{QStringLiteral("demo"), QStringLiteral("demo")};
    const QVector<ParamValue> company{ParamValue{QStringLiteral("codempr"), TFieldType::ftInteger, Variant::fromInteger(1)}};
    const auto parco = [&] { client->getRecords(demo, QStringLiteral("DtsPNmParco"), {}, company); };
    print("DtsPNmParco (authenticated, one row), HttpAppServer", figures(timed(trips / 4, parco)));

    // A normal client among 1,000 connections that trickle a request head, a byte each 100 ms.
    {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        std::vector<std::unique_ptr<RawConnection>> slow;
        for (int i = 0; i < 1000; ++i) slow.push_back(std::make_unique<RawConnection>(server.port()));
        std::atomic<bool> stop{false};
        std::thread trickle([&] {
            const std::string head = "POST /v1/records HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n";
            for (size_t at = 0; !stop && at < head.size(); ++at) {
                for (auto& c : slow) c->send(head.substr(at, 1));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        const auto until = Clock::now() + std::chrono::seconds(5);
        std::vector<double> us;
        while (Clock::now() < until) {
            const auto started = Clock::now();
            parco();
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
        }
        stop = true;
        trickle.join();
        std::printf("(%zu requests in 5 s)\n", us.size());
        print("DtsPNmParco among 1,000 trickling connections", figures(us));
    }

    // Peak memory of the server: before, after one chunked body over the 64 MiB limit, and after
    // four at once.
    const qint64 pid = server.processId();
    std::printf("server peak RSS before: %lld kB (now %lld kB)\n", peakKb(pid, "VmHWM:"), peakKb(pid, "VmRSS:"));
    const bool one = chunkedOverTheLimit(server.port());
    std::printf("one chunked body over the limit: %s; server peak RSS %lld kB\n", one ? "413" : "NOT 413", peakKb(pid, "VmHWM:"));
    std::vector<std::thread> four;
    std::atomic<int> refused{0};
    for (int i = 0; i < 4; ++i) four.emplace_back([&] { refused += chunkedOverTheLimit(server.port()) ? 1 : 0; });
    for (std::thread& t : four) t.join();
    std::printf("four at once: %d got 413; server peak RSS %lld kB (now %lld kB)\n", refused.load(), peakKb(pid, "VmHWM:"),
                peakKb(pid, "VmRSS:"));
    return 0;
}
