// The routes of the HTTP service: method and path to a handler that turns a request's body into
// a status and a JSON answer (server/PROTOCOL.md). Kept apart from the transport
// (HttpService.cpp), which reads requests, runs a route on a database worker and writes its
// answer; a new route is one entry of the table in HttpRoutes.cpp.
#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

class LocalAppServer;

// What a handler sees of a request. Valid while the handler runs.
struct RouteRequest {
    std::string_view method;
    std::string_view path;
    std::string_view authorization;  // the Authorization header, empty when absent
    const QByteArray& body;
};

struct RouteAnswer {
    int status = 200;
    QByteArray body;  // one JSON object
};

// What a handler may use: the worker's own server, which also keeps the sessions in the
// database (its connections are thread-affine, so a handler runs on the worker that owns it;
// opened on first use, raising AppServerError when the database cannot be opened).
struct RouteContext {
    std::function<LocalAppServer&()> local;
};

struct Route {
    const char* method;
    const char* path;
    bool isLogin;  // its failures count towards login throttling
    std::function<RouteAnswer(const RouteRequest&, RouteContext&)> handle;
    // How long it waits for a database worker before it is answered 503; zero: until the
    // request's deadline.
    std::chrono::milliseconds workerWait{0};
};

// The memory a route's parsed request (JSON values, wire structures) may take per byte of its
// body: measured on the module's largest requests, a batch of a window's 4,096 provider reads
// (1.7 MB of JSON) parses into 2.4 times its body, the worked days of a window's 2,048
// contracts into 5.4 times (WireJsonTest checks the bound). Charged to the memory budget while
// the route runs.
constexpr qint64 kParsedBytesPerBodyByte = 6;

// The route for a method and path; null when none. The table is built once and never changes.
const Route* findRoute(std::string_view method, std::string_view path);

// Runs a route's handler and turns what it raises into the protocol's error answer; a failure
// other than a wrong login is logged with the route, kind and message (never the body).
RouteAnswer runRoute(const Route& route, const RouteRequest& request, RouteContext& context);

// The protocol's error answer: {"error":{"kind","message"}} with the status of the kind.
RouteAnswer errorAnswer(int status, const QString& kind, const QString& message);
// The answer for an unknown route, and the message a failed request is logged with.
RouteAnswer unknownRoute(std::string_view method, std::string_view path);
