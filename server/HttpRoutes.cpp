// The route table of the HTTP service and the translation of each route to and from
// LocalAppServer calls. Session lookups run inside the handlers, on the database worker: the
// sessions are in the database, read on the worker's own connection. A route knows its
// session before it reads its body, so nobody without one has a large body parsed.
#include "server/HttpRoutes.h"

#include "platform/data/wire/WireJson.h"
#include "server/LocalAppServer.h"
#include "server/ServerLog.h"

#include <QCryptographicHash>
#include <array>

namespace {

// No default label, so a compiler that warns about unhandled enumerators can point out a new kind.
// Kinds that leave the switch, Database and Internal today, get 500.
int httpStatus(AppServerErrorKind kind)
{
    switch (kind) {
    case AppServerErrorKind::BadRequest: return 400;
    // HttpService recognises a failed login by this status: on a login route it reports a 401 to
    // the throttle as a failure and a 200 as a success, so changing the number would stop failures
    // being counted.
    case AppServerErrorKind::Unauthorized: return 401;
    case AppServerErrorKind::NotFound: return 404;
    case AppServerErrorKind::Unavailable: return 503;
    case AppServerErrorKind::Timeout: return 504;
    case AppServerErrorKind::Database:
    case AppServerErrorKind::Internal: break;
    }
    return 500;
}

// Raised by sessionUser and turned into an answer in runRoute. It is a type of its own because a
// lost session and a wrong password both answer 401, and the client can tell them apart only by
// the kind in the body.
struct SessionExpired {};

// The token after the scheme, or an empty view when the header is absent or has another scheme:
// "Bearer abc" gives "abc", "Basic abc" gives nothing. The result points into the request's header
// and must not outlive it.
std::string_view bearerToken(std::string_view authorization)
{
    // A header shorter than the prefix is fine here, since substr cuts the count to what there is.
    // The second substr runs only after a match, so its start is within the text.
    constexpr std::string_view prefix = "Bearer ";
    return authorization.substr(0, prefix.size()) == prefix ? authorization.substr(prefix.size()) : std::string_view();
}

// Latin-1 maps each byte to one character, so malformed bytes cannot fail to decode or merge into
// the same replacement character.
QString tokenText(std::string_view token) { return QString::fromLatin1(token.data(), qsizetype(token.size())); }

// The key a session's read runs are kept under, so that its logout ends them (not the token
// itself, which is the session's secret).
QString sessionKey(const RouteRequest& request)
{
    // Begin and logout both derive the key from the header through this function. A change to the
    // hash or its hex form must reach both, or a logout would no longer find the session's runs.
    const std::string_view token = bearerToken(request.authorization);
    return QString::fromLatin1(QCryptographicHash::hash(QByteArrayView(token.data(), qsizetype(token.size())),
                                                        QCryptographicHash::Sha256).toHex());
}

// A missing header takes the same path as an unknown token: the lookup gets an empty text and,
// finding no user, raises SessionExpired. The lookup may also raise AppServerError when the
// database cannot be opened.
UserInfo sessionUser(const RouteRequest& request, RouteContext& context)
{
    if (auto user = context.local().sessionUser(tokenText(bearerToken(request.authorization)))) return *user;
    throw SessionExpired();
}

RouteAnswer ok(QByteArray body) { return {200, std::move(body)}; }

const std::array<Route, 9>& routes()
{
    // Built on the first call, which C++ makes safe between threads, and constant afterwards, so
    // connections can keep the Route pointers findRoute returns. The array size must match the
    // entries: a spare element would have a null method, which findRoute would then compare.
    // Health must not call context.local(), because HttpService runs it with an empty function.
    static const std::array<Route, 9> table{{
        {"POST", "/v1/records", true, false,
         [](const RouteRequest& request, RouteContext& context) {
             const UserInfo user = sessionUser(request, context);
             const wire::RecordsRequest r = wire::readRecordsRequest(request.body);
             return ok(wire::recordsAnswer(context.local().records(user, r.provider, r.commandText, r.params)));
         }},
        {"POST", "/v1/invoke", true, false,
         [](const RouteRequest& request, RouteContext& context) {
             const UserInfo user = sessionUser(request, context);
             wire::InvokeRequest r = wire::readInvokeRequest(request.body);
             // Copied before the call, which works on r.args itself: comparing the two afterwards
             // tells which arguments the method changed.
             const QVector<Variant> sent = r.args;
             const Variant result = context.local().call(user, r.method, r.args);
             return ok(wire::invokeAnswer(result, r.args, wire::changedPositions(sent, r.args)));
         }},
        {"POST", "/v1/batch", true, false,
         [](const RouteRequest& request, RouteContext& context) {
             const UserInfo user = sessionUser(request, context);
             const wire::BatchRequest r = wire::readBatchRequest(request.body);
             return ok(wire::batchAnswer(r.items, context.local().readBatch(user, r.runId, r.items)));
         }},
        {"POST", "/v1/runs/begin", true, false,
         [](const RouteRequest& request, RouteContext& context) {
             const UserInfo user = sessionUser(request, context);
             // The result is dropped on purpose: parsing only makes a malformed body raise before
             // a run is begun.
             wire::parseObject(request.body);
             return ok(wire::runAnswer(context.local().runs().begin(user, sessionKey(request))));
         }},
        {"POST", "/v1/runs/end", true, false,
         [](const RouteRequest& request, RouteContext& context) {
             const UserInfo user = sessionUser(request, context);
             context.local().runs().end(wire::readRunRequest(request.body), user);
             return ok(QByteArray("{}"));
         }},
        {"POST", "/v1/runs/cancel", true, false,
         [](const RouteRequest& request, RouteContext& context) {
             const UserInfo user = sessionUser(request, context);
             context.local().runs().cancel(wire::readRunRequest(request.body), user);
             return ok(QByteArray("{}"));
         }},
        {"POST", "/v1/login", true, true,
         [](const RouteRequest& request, RouteContext& context) {
             const QJsonObject body = wire::parseObject(request.body);
             const Credentials who{wire::requireString(body, "user"), wire::requireString(body, "password")};
             const UserInfo user = context.local().authenticate(who);
             // Reached only when authenticate did not raise, so a refused login opens no session.
             return ok(wire::serialize({{QStringLiteral("session"), context.local().openSession(user)}}));
         }},
        {"POST", "/v1/logout", true, false,
         [](const RouteRequest& request, RouteContext& context) {
             wire::parseObject(request.body);
             context.local().closeSession(tokenText(bearerToken(request.authorization)));
             // The key comes from the request's header and not from the stored session, so it can
             // still be computed after the session is closed.
             context.local().runs().endSession(sessionKey(request));
             return ok(QByteArray("{}"));
         }},
        {"GET", "/v1/health", false, false,
         [](const RouteRequest&, RouteContext&) { return ok(wire::serialize({{QStringLiteral("status"), QStringLiteral("ok")}})); }},
    }};
    return table;
}

// The limit counts bytes, not characters: a 250-byte path with limit 100 keeps its first 100
// bytes. A multi-byte character split by the cut decodes to a replacement character.
QString text(std::string_view s, int limit) { return QString::fromUtf8(s.data(), qsizetype(std::min(s.size(), size_t(limit)))); }

void logFailure(const RouteRequest& request, const QString& kind, const QString& message)
{
    qCWarning(lcServer).noquote() << QString::fromLatin1(request.method.data(), qsizetype(request.method.size()))
                                  << text(request.path, 100) << kind << message;
}

}  // namespace

const Route* findRoute(std::string_view method, std::string_view path)
{
    // Compares contents exactly, and expects the path without its query. A known path with another
    // method, such as GET on /v1/records, matches nothing and so ends as a 404.
    for (const Route& route : routes())
        if (route.method == method && route.path == path) return &route;
    return nullptr;
}

RouteAnswer errorAnswer(int status, const QString& kind, const QString& message)
{
    const QJsonObject error{{QStringLiteral("kind"), kind}, {QStringLiteral("message"), message}};
    return {status, wire::serialize({{QStringLiteral("error"), error}})};
}

RouteAnswer unknownRoute(std::string_view method, std::string_view path)
{
    return errorAnswer(404, wire::errorKindName(AppServerErrorKind::NotFound),
                       QStringLiteral("Ruta desconocida: %1 %2").arg(text(method, 10), text(path, 100)));
}

RouteAnswer runRoute(const Route& route, const RouteRequest& request, RouteContext& context)
{
    // The first matching catch wins, so errors that carry their own kind and status come before
    // the general ones, which all answer 500. Handlers also build their JSON inside this try, so a
    // failure while serializing a result is answered too.
    try {
        return route.handle(request, context);
    } catch (const SessionExpired&) {
        return errorAnswer(401, QStringLiteral("SessionExpired"), QStringLiteral("La sesión no es válida o expiró"));
    } catch (const AppServerError& e) {
        if (e.kind != AppServerErrorKind::Unauthorized) logFailure(request, wire::errorKindName(e.kind), e.Message);
        return {httpStatus(e.kind), wire::serialize(wire::errorToJson(e.kind, e.Message))};
    } catch (const Exception& e) {
        logFailure(request, QStringLiteral("Internal"), e.Message);
        return {500, wire::serialize(wire::errorToJson(AppServerErrorKind::Internal, e.Message))};
    } catch (const std::exception& e) {
        // Standard library failures such as std::bad_alloc arrive here.
        const QString message = QStringLiteral("Error interno del servidor: %1").arg(QString::fromUtf8(e.what()));
        logFailure(request, QStringLiteral("Internal"), message);
        return {500, wire::serialize(wire::errorToJson(AppServerErrorKind::Internal, message))};
    } catch (...) {
        // Nothing thrown may end a database worker.
        const QString message = QStringLiteral("Error interno del servidor");
        logFailure(request, QStringLiteral("Internal"), message);
        return {500, wire::serialize(wire::errorToJson(AppServerErrorKind::Internal, message))};
    }
}
