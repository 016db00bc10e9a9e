// The shared database, user and expected answers of the load and fault tests; see PerfFixture.h.
#include "tests/perf/PerfFixture.h"

#include "platform/data/wire/Transport.h"
#include "server/LocalAppServer.h"
#include "server/demo/DemoData.h"

#include <QTemporaryDir>
#include <map>
#include <tuple>

namespace perf {

// Builds the demo database on first use and derives reference transcripts from it on demand,
// keeping both until the process ends. The references run the same request sequence as the network
// tests, but against an in-process server on that database. Both kinds of server are reached
// through the AppServer interface, which is what makes their transcripts comparable.
const QString& demoDatabase()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("perf.db"));
        SqlConnection connection({Backend::SQLite, file}, ConnectionRole::Owner, true);
        buildDemoData(connection, DemoOptions{});
        return file;
    }();
    return path;
}

Credentials demoUser() { return {QStringLiteral("demo"), QStringLiteral("demo")}; }

const ReportTranscript& expectedTranscript(const ReportRequestPlan& plan)
{
    using Key = std::tuple<int, int, int, int, int, int>;
    static std::map<Key, ReportTranscript> known;  // node-based: references stay valid
    // A new plan field that changes the answers must join this key, or two different plans would
    // share one transcript.
    const Key key{plan.company, plan.prototype, plan.provision, plan.year, plan.month, plan.maxContracts};
    auto it = known.find(key);
    if (it == known.end()) {
        LocalAppServer server(demoDatabase(), LocalServerOptions{false, false});
        it = known.emplace(key, runReportRequests(server, demoUser(), plan)).first;
    }
    return it->second;
}

std::unique_ptr<AppServer> httpClient(const QString& address, int timeoutMs)
{
    ConnectionTarget target;
    target.protocol = QStringLiteral("http");
    target.server = address;
    target.timeoutMs = timeoutMs;
    return openTransport(target);
}

}  // namespace perf
