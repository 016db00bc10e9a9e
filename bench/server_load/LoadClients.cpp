// The load benchmark's report and lookup clients and their tally; see LoadClients.h. The report
// client opens the module's datasets (same providers, parameter names and types, same per-row
// opens) on a TRemoteConnection, so the read-ahead of TReadRun decides the batches as it does
// in a real report run; only the report engine's layout and the PDF are left out.
#include "bench/server_load/LoadClients.h"

#include "platform/data/ClientDataSet.h"
#include "platform/data/wire/WireJson.h"
#include "platform/rtl/DateTime.h"
#include "tests/perf/ReportRequests.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <memory>
#include <thread>

namespace {

// Used by all three kinds of client: set on the report connection, sent with each lookup and put
// into the host process's environment.
const Credentials kUser{QStringLiteral("demo"), QStringLiteral("demo")};
constexpr int kCompany = 1, kPrototype = 2, kProvision = 1, kYear = 2024, kMonth = 6;

// An error's kind and text, the same for every client and instance: ports are left out, and
// the text is cut to its first line.
QString withoutPort(const QString& message)
{
    // Static, so the pattern is built once, on the first call, and then shared by the client
    // threads.
    static const QRegularExpression port(QStringLiteral("127\\.0\\.0\\.1:\\d+"));
    // The port goes before the cut to 160 characters, so an address near the limit is not split
    // before it can match. Failures on ports 8081 and 8082 thus give one text and are counted
    // under one key in the tally's error map.
    return message.section(QLatin1Char('\n'), 0, 0).replace(port, QStringLiteral("127.0.0.1:PORT")).left(160);
}

// The kind's name has to stay at the front: LoadTally::failed looks for it there to notice a
// timeout.
QString errorLabel(AppServerErrorKind kind, const QString& message)
{
    return wire::errorKindName(kind) + QStringLiteral(": ") + withoutPort(message);
}

// Why the current thread's last report began no read run: the dataset layer says so in its
// log category (at info level) and reads the report row by row.
thread_local QString tNoRunReason;
// Set by prepareClients to the handler that was installed before; noteReadAhead hands it the
// messages of other categories.
QtMessageHandler gPreviousHandler = nullptr;

// Qt calls the handler on the thread that logs, so the reason lands in the thread-local of the
// very client whose report logged it, and runReportClient reads it there without a lock.
void noteReadAhead(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // qstrcmp accepts a null category and takes it as different, so such a message goes to the
    // previous handler.
    if (qstrcmp(context.category, "quorix.data.readahead") != 0) {
        if (gPreviousHandler) gPreviousHandler(type, context, message);
        return;
    }
    static const QLatin1String noRun("no read run:");
    // Keeps what follows the prefix, without quotes: 'no read run: "X" is filtered' leaves 'X is
    // filtered'. Other messages of this category are dropped and leave the reason as it was.
    if (message.startsWith(noRun)) tNoRunReason = message.mid(noRun.size()).trimmed().remove(QLatin1Char('"'));
}

// Passes every call on to the HTTP transport and counts it.
class CountedServer : public AppServer {
public:
    // Owns the inner transport but only refers to the tally, which therefore has to outlive every
    // transport made with it.
    CountedServer(std::unique_ptr<AppServer> inner, LoadTally& tally) : inner_(std::move(inner)), tally_(tally) {}

    Packet getRecords(const Credentials& who, const QString& provider, const QString& commandText,
                      const QVector<ParamValue>& params) override
    {
        // Counted before the call is passed on, here and in the methods below, so a request that
        // ends in an exception is counted too.
        tally_.requestSent();
        return inner_->getRecords(who, provider, commandText, params);
    }
    Variant invoke(const Credentials& who, const QString& method, QVector<Variant>& args) override
    {
        tally_.requestSent();
        return inner_->invoke(who, method, args);
    }
    // Beginning and ending a run are requests of their own: a run with three batches adds five to
    // the count.
    RunInfo beginRun(const Credentials& who) override
    {
        tally_.requestSent();
        return inner_->beginRun(who);
    }
    QVector<BatchResult> batch(const Credentials& who, const QString& runId, const QVector<BatchItem>& items) override
    {
        // One request however many items the batch carries, which is what makes the saving of the
        // read-ahead visible in the totals.
        tally_.requestSent();
        return inner_->batch(who, runId, items);
    }
    void endRun(const Credentials& who, const QString& runId) override
    {
        tally_.requestSent();
        inner_->endRun(who, runId);
    }
    void cancelRun(const Credentials& who, const QString& runId) override
    {
        tally_.requestSent();
        inner_->cancelRun(who, runId);
    }

private:
    std::unique_ptr<AppServer> inner_;
    LoadTally& tally_;
};

// The protocol is the name of a registered transport, so "counted-http" works only after
// prepareClients. Fields not set here keep their defaults.
ConnectionTarget targetOf(const LoadTarget& target, const char* protocol)
{
    ConnectionTarget t;
    t.protocol = QString::fromLatin1(protocol);
    t.server = target.address;
    t.timeoutMs = target.answerTimeoutMs;
    return t;
}

// A user meeting an error does not ask again within the same millisecond; nor does a client,
// so a server that refuses connections is not hammered by a loop of errors.
void pauseAfterFailure() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

// Looked at between reports or lookups, not within them, so one begun just before the deadline
// still runs to its end and can finish after it.
bool goOn(const LoadTarget& target, const LoadTally& tally) { return !tally.stopping() && LoadClock::now() < target.deadline; }

// A per-contract dataset of the module: its provider and the six parameters it declares.
std::unique_ptr<TClientDataSet> perContract(TRemoteConnection& connection, const char* name, const char* provider)
{
    auto dataset = std::make_unique<TClientDataSet>();
    dataset->SetName(QString::fromLatin1(name));
    dataset->ProviderName = QString::fromLatin1(provider);
    dataset->SetRemoteServer(&connection);
    // The parameters are declared once, without values; oneReport looks them up by these names and
    // fills them before each Open.
    dataset->Params.CreateParam(TFieldType::ftSmallint, QStringLiteral("CODEMPR"));
    dataset->Params.CreateParam(TFieldType::ftFloat, QStringLiteral("CODEMPL"));
    dataset->Params.CreateParam(TFieldType::ftString, QStringLiteral("NROCONT"));
    dataset->Params.CreateParam(TFieldType::ftSmallint, QStringLiteral("CODPROV"));
    dataset->Params.CreateParam(TFieldType::ftDateTime, QStringLiteral("FECINIC"));
    dataset->Params.CreateParam(TFieldType::ftDateTime, QStringLiteral("FECFINA"));
    return dataset;
}

// One whole report's reads; returns the batches its read run sent.
int oneReport(TRemoteConnection& connection)
{
    // Both ends belong to the period, as the query below compares with >= and <=: for June 2024
    // they are the 1st and the 30th.
    const TDateTime from = EncodeDate(kYear, kMonth, 1), to = EncodeDate(kYear, kMonth, DaysInMonth(kYear, kMonth));
    const QVector<ParamValue> companyOnly{{QStringLiteral("codempr"), TFieldType::ftSmallint, Variant::fromInteger(kCompany)}};

    // Opened before BeginRun, which is given this dataset; its rows then drive the loop over the
    // contracts.
    TClientDataSet contracts;
    contracts.SetName(QStringLiteral("QryNmContr"));
    contracts.ProviderName = QStringLiteral("DtsPNmContr");
    contracts.SetCommandText(contractSelection(kCompany));
    contracts.SetRemoteServer(&connection);
    contracts.Open();
    // The rows that come back are dropped here and in the two reads after it; the requests are
    // made for the load they put on the server.
    for (const char* provider : {"DtsPNmTProt", "DtsPNmBepro", "DtsPNmMdeja", "DtsPNmParco"})
        connection.GetRecords(QString::fromLatin1(provider), {}, companyOnly);
    connection.GetRecords(QStringLiteral("DtsPNmProto"), {},
                          {companyOnly[0], {QStringLiteral("codprot"), TFieldType::ftSmallint, Variant::fromSmallInt(kPrototype)}});
    // DISTINCT over a constant gives at most one row, however many provisions fall in the period.
    connection.GetRecords(
        QStringLiteral("DtsPTemporal"),
        QStringLiteral("SELECT DISTINCT 1 FROM NM_PROPA WHERE COD_EMPR = :CODEMPR AND COD_PROV = :CODPROV AND FEC_LIQU >= :FECINIC"
                       " AND FEC_LIQU <= :FECFINA"),
        {{QStringLiteral("CODEMPR"), TFieldType::ftInteger, Variant::fromInteger(kCompany)},
         {QStringLiteral("CODPROV"), TFieldType::ftInteger, Variant::fromInteger(kProvision)},
         {QStringLiteral("FECINIC"), TFieldType::ftDate, Variant::fromDate(from)},
         {QStringLiteral("FECFINA"), TFieldType::ftDate, Variant::fromDate(to)}});

    // Both datasets are made once and reused for every contract with new parameter values.
    auto propa = perContract(connection, "QryNmPropa", "DtsPNmPropa");
    auto bases = perContract(connection, "QryNmBasPr", "DtsPNmBasPr");
    // Outside the try, so a failure to begin does not lead to EndRun. Once it has returned, each
    // way out of the loop goes through EndRun.
    connection.BeginRun(&contracts);
    bool completed = false;
    try {
        for (contracts.First(); !contracts.Eof(); contracts.Next()) {
            const double employee = contracts.FieldByName(QStringLiteral("cod_empl"))->AsFloat();
            const QString contract = contracts.FieldByName(QStringLiteral("nro_cont"))->AsString();
            // The module opens the provisions twice per contract: the record's field
            // calculation, then the cursor move.
            for (int pass = 0; pass < 2; ++pass) {
                // Closed before the parameters change, so each Open starts from a closed dataset
                // with the values of the current contract.
                propa->Close();
                TParams& p = propa->Params;
                p.ParamByName(QStringLiteral("CODEMPR")).SetAsInteger(kCompany);
                p.ParamByName(QStringLiteral("CODEMPL")).SetAsFloat(employee);
                p.ParamByName(QStringLiteral("NROCONT")).SetAsString(contract);
                p.ParamByName(QStringLiteral("CODPROV")).SetAsInteger(kProvision);
                p.ParamByName(QStringLiteral("FECINIC")).SetAsDate(from);
                p.ParamByName(QStringLiteral("FECFINA")).SetAsDate(to);
                propa->Open();
            }
            // A contract without provisions costs two opens; one with provisions costs three opens
            // and a server call. With 100 contracts, 60 of them with provisions, that makes 260
            // opens and 60 calls.
            if (propa->IsEmpty()) continue;
            bases->Close();
            TParams& b = bases->Params;
            b.ParamByName(QStringLiteral("CODEMPR")).AssignValue(Variant::fromInteger(kCompany));
            b.ParamByName(QStringLiteral("CODEMPL")).AssignValue(Variant::fromDouble(employee));
            b.ParamByName(QStringLiteral("NROCONT")).AssignValue(Variant(contract));
            b.ParamByName(QStringLiteral("CODPROV")).AssignValue(Variant::fromSmallInt(kProvision));
            b.ParamByName(QStringLiteral("FECINIC")).AssignValue(Variant::fromDate(from));
            b.ParamByName(QStringLiteral("FECFINA")).AssignValue(Variant::fromDate(to));
            bases->Open();
            // Three arguments, the first being itself an array of seven values that starts with
            // the period. They are built anew for each contract, so nothing of an earlier call is
            // carried over.
            QVector<Variant> args{Variant::array({Variant::fromDate(from), Variant::fromDate(to), Variant(QStringLiteral("C")),
                                                  Variant(QStringLiteral("N")), Variant(QStringLiteral("S")), Variant::fromDouble(0),
                                                  Variant::fromDouble(0)}),
                                  Variant(), Variant(QString())};
            connection.AppServerCall(QStringLiteral("PNmDiasTrabajados"), args);
        }
        completed = true;
    } catch (...) {
        // The run is ended as not completed before the error goes on to the caller, which uses the
        // same connection for its next report.
        connection.EndRun(false);
        throw;
    }
    connection.EndRun(completed);
    // A result of 0 is what runReportClient takes as the sign that no read run served the report.
    return connection.RunBatches();
}

}  // namespace

// The time and the batches change under one lock, so no reader sees the vector in the middle of
// growing. Host processes pass 0 batches.
void LoadTally::reportDone(double seconds, int batches)
{
    const std::lock_guard<std::mutex> hold(lock_);
    reportSeconds_.push_back(seconds);
    batches_ += batches;
}

void LoadTally::lookupDone(double millis)
{
    const std::lock_guard<std::mutex> hold(lock_);
    lookupMillis_.push_back(millis);
}

void LoadTally::failed(const QString& kind)
{
    // After the stop only the number is kept, without the kind, and a timeout no longer sets
    // sawTimeout_: ending the run may itself break requests.
    if (stopping_) {
        ++afterStop_;
        return;
    }
    if (kind.startsWith(wire::errorKindName(AppServerErrorKind::Timeout))) sawTimeout_ = true;
    const std::lock_guard<std::mutex> hold(lock_);
    // A new kind starts from 0 and becomes an entry of its own, so texts that vary from one
    // failure to the next would swell the map.
    ++errors_[kind];
}

void LoadTally::stop(const QString& why)
{
    // Check and change happen under one lock, so of several callers the first one's reason stays.
    // It is written before the flag, so whoever sees stopping() also finds the reason.
    const std::lock_guard<std::mutex> hold(lock_);
    if (stopping_) return;
    stopReason_ = why;
    stopping_ = true;
}

// Empty until stop() has been called.
QString LoadTally::stopReason() const
{
    const std::lock_guard<std::mutex> hold(lock_);
    return stopReason_;
}

std::vector<double> LoadTally::reportSeconds() const
{
    const std::lock_guard<std::mutex> hold(lock_);
    return reportSeconds_;
}

std::vector<double> LoadTally::lookupMillis() const
{
    const std::lock_guard<std::mutex> hold(lock_);
    return lookupMillis_;
}

QMap<QString, int> LoadTally::errors() const
{
    const std::lock_guard<std::mutex> hold(lock_);
    return errors_;
}

// Taken from the list of times, so it counts finished reports only. Each getter locks by itself,
// and two figures can differ in moment while clients still run.
long long LoadTally::reports() const
{
    const std::lock_guard<std::mutex> hold(lock_);
    return (long long)reportSeconds_.size();
}

long long LoadTally::lookups() const
{
    const std::lock_guard<std::mutex> hold(lock_);
    return (long long)lookupMillis_.size();
}

long long LoadTally::batches() const
{
    const std::lock_guard<std::mutex> hold(lock_);
    return batches_;
}

void prepareClients(LoadTally& tally)
{
    // Without this rule the info messages of the category might be filtered out before they reach
    // the handler. The call replaces rules set by an earlier call.
    QLoggingCategory::setFilterRules(QStringLiteral("quorix.data.readahead.info=true"));
    gPreviousHandler = qInstallMessageHandler(noteReadAhead);
    // The factory stays registered and holds the tally by reference, so the tally must live as
    // long as transports can still be opened.
    registerTransport(QStringLiteral("counted-http"), [&tally](const ConnectionTarget& target) -> std::unique_ptr<AppServer> {
        // The copy asks for plain "http"; with the protocol unchanged, openTransport would find
        // this same factory again and never come to an end.
        ConnectionTarget http = target;
        http.protocol = QStringLiteral("http");
        return std::make_unique<CountedServer>(openTransport(http), tally);
    });
}

void runReportClient(const LoadTarget& target, LoadTally& tally)
{
    // One connection for the client's whole life: its reports follow one another on it, also after
    // a failed one.
    TRemoteConnection connection;
    connection.SetTarget(targetOf(target, "counted-http"));
    connection.SetCredentials(kUser);
    while (goOn(target, tally)) {
        const auto started = LoadClock::now();
        try {
            const int batches = oneReport(connection);
            // Such a report is counted twice, as an error and as a report done, since its reads
            // did finish. Errors and reports therefore do not add up to the number of attempts.
            if (batches == 0) tally.failed(QStringLiteral("NoReadRun: read row by row: ") + withoutPort(tNoRunReason));
            tally.reportDone(std::chrono::duration<double>(LoadClock::now() - started).count(), batches);
        } catch (const AppServerError& e) {
            // A failed report leaves no time in the tally, so the report times are those of
            // complete reports.
            tally.failed(errorLabel(e.kind, e.Message));
            pauseAfterFailure();
        } catch (const Exception& e) {
            tally.failed(QStringLiteral("Client: ") + e.Message.left(160));
            pauseAfterFailure();
        }
    }
}

void runHostReportClient(const LoadTarget& target, const QString& hostExe, const QString& pdf, LoadTally& tally)
{
    // Starts from the benchmark's own environment, and insert replaces values already there. The
    // offscreen platform lets the host run without a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QX_USER"), kUser.user);
    env.insert(QStringLiteral("QX_PASSWORD"), kUser.password);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Whole seconds, rounded down: 60000 ms gives 60 and 1500 ms gives 1, while less than 1000 ms
    // would give 0.
    env.insert(QStringLiteral("QX_SERVER_TIMEOUT"), QString::number(target.answerTimeoutMs / 1000));
    // Each run of this client writes to the same PDF path, so clients running side by side need
    // different paths.
    const QStringList arguments{QStringLiteral("report"),    QStringLiteral("--server"),    target.address,
                                QStringLiteral("--company"), QString::number(kCompany),     QStringLiteral("--month"),
                                QString::number(kMonth),     QStringLiteral("--year"),      QString::number(kYear),
                                QStringLiteral("--prototype"), QString::number(kPrototype), QStringLiteral("--provision"),
                                QString::number(kProvision), QStringLiteral("--pdf"),       pdf};
    while (goOn(target, tally)) {
        QProcess host;
        host.setProcessEnvironment(env);
        const auto started = LoadClock::now();
        host.start(hostExe, arguments);
        // A run makes about twenty requests one after another, each within the answer timeout;
        // the host is given as long as three of them, and the stop is looked at every second.
        const auto limit = started + 3 * std::chrono::milliseconds(target.answerTimeoutMs);
        // waitForFinished also returns false when a second has passed, hence the look at the
        // state. With an answer timeout of 60000 ms the limit is 180 s; leaving by the break means
        // the host still runs.
        while (!host.waitForFinished(1000) && host.state() != QProcess::NotRunning)
            if (tally.stopping() || LoadClock::now() > limit) break;
        // Reached through the limit or the stop. The wait after the kill lets the process end
        // before its QProcess is destroyed; after a stop, failed() only adds to the separate
        // count.
        if (host.state() != QProcess::NotRunning) {
            host.kill();
            host.waitForFinished(10000);
            tally.failed(QStringLiteral("Host: quorix-host did not end"));
            pauseAfterFailure();
            continue;
        }
        // The exit code means something only after a normal exit, so a crash is ruled out first.
        if (host.exitStatus() == QProcess::NormalExit && host.exitCode() == 0) {
            // The time includes the process's start and the PDF. The host's batches are not known
            // here, and its requests do not pass through CountedServer, so neither enters the
            // tally.
            tally.reportDone(std::chrono::duration<double>(LoadClock::now() - started).count(), 0);
            continue;
        }
        // The host's message for a request without an answer in time names the timeout.
        const QString first = QString::fromUtf8(host.readAllStandardError()).section(QLatin1Char('\n'), 0, 0);
        const AppServerErrorKind kind = first.contains(QLatin1String("no respondió")) ? AppServerErrorKind::Timeout : AppServerErrorKind::Internal;
        // The host's text is joined on after arg() has run, so a "%1" within it stays as it is.
        tally.failed(errorLabel(kind, QStringLiteral("quorix-host exit %1: ").arg(host.exitCode()) + first));
        pauseAfterFailure();
    }
}

void runLookupClient(const LoadTarget& target, int index, LoadTally& tally)
{
    // The lookup dialog's dataset text: the button's query lines, each ended by CR LF, then for
    // the first open the condition that transfers no row (fields only).
    const QString company = QStringLiteral("where cod_empr = %1\r\n").arg(kCompany);
    const QString prototypes = QStringLiteral("select cod_prot, nom_prot from nm_tprot\r\n") + company + QStringLiteral("  and tip_prot = 'B'\r\n");
    const QString provisions = QStringLiteral("select cod_prov, nom_prov from nm_bepro\r\n") + company;
    // Fields only, then in full, for prototypes and then for provisions. The earlier pieces end in
    // CR LF, so the added condition starts a line of its own.
    const QString texts[] = {prototypes + QStringLiteral(" AND 1=0"), prototypes, provisions + QStringLiteral(" AND 1=0"), provisions};
    std::unique_ptr<AppServer> server;
    // A client with index 2 sends texts 2, 3, 0, 1 and so on. The counter also moves on after a
    // failure, so a failed query is not repeated at once; index must not be negative.
    for (int i = index; goOn(target, tally); ++i) {
        const auto started = LoadClock::now();
        try {
            // Opened within the try, so a failure to open is counted like that of a request. A
            // lookup that has to open the session first includes this in its time.
            if (!server) server = openTransport(targetOf(target, "counted-http"));
            server->getRecords(kUser, QStringLiteral("DtsPTemporal"), texts[i % 4], {});
            tally.lookupDone(std::chrono::duration<double, std::milli>(LoadClock::now() - started).count());
        } catch (const AppServerError& e) {
            tally.failed(errorLabel(e.kind, e.Message));
            // As the dataset layer does: an unreachable server's connection is opened anew.
            if (e.kind == AppServerErrorKind::Unavailable || e.kind == AppServerErrorKind::Timeout) server.reset();
            pauseAfterFailure();
        }
    }
}
