// The connection to the application server: where it is (ConnectionTarget: protocol, server,
// alias), who asks (Credentials), and the AppServer it reaches through the transport registered
// for the protocol. Client datasets open through it; the module calls server methods on it
// late-bound (AppServerCall). The host's SDCOMConnection builds on it.
//
// Read runs: between BeginRun and EndRun (the report engine's walk of a dataset opened through
// this connection), provider opens and reusable method calls are served by a TReadRun: read
// ahead for a window of the walked dataset's rows, in batches, from one snapshot on the server.
// ReadAhead false (the deployment setting QX_READ_AHEAD=0, read by the host framework) keeps
// every open and call one request, as outside a run. A server without runs is read per row.
//
// The AppServer is opened on first use and kept; when opening fails, or a call finds the
// server unavailable, the connection lets it go and opens it again on the next use, so it
// works again once the server is back. Every failure is an AppServerError whose message names
// what failed (the provider or the method) and never contains the password.
#pragma once

#include "platform/data/wire/AppServer.h"
#include "platform/data/wire/Transport.h"

#include <QObject>
#include <QString>
#include <QVector>
#include <chrono>
#include <memory>

class TDataSet;
class TReadRun;

class TRemoteConnection : public QObject {
    Q_OBJECT
public:
    explicit TRemoteConnection(QObject* owner = nullptr);
    ~TRemoteConnection() override;

    // Changing the target or the credentials closes the connection; the next use opens anew.
    void SetTarget(const ConnectionTarget& target);
    const ConnectionTarget& Target() const { return target_; }
    void SetCredentials(const Credentials& who);
    const QString& UserName() const { return who_.user; }

    // Opens now (raising AppServerError as any first use would) or lets the server go.
    void Open();
    void Close();
    bool Connected() const { return server_ != nullptr; }

    // Runs a provider with the connection's credentials.
    Packet GetRecords(const QString& provider, const QString& commandText, const QVector<ParamValue>& params);

    // Calls a server method by name with positional arguments. All arguments are copied back
    // into args when the call returns (those the method takes by value come back as sent);
    // the caller decides which it reads. Returns the method's result (Empty if it has none).
    Variant AppServerCall(const QString& method, QVector<Variant>& args);

    // Whether report runs read ahead (the default) or per row.
    void SetReadAhead(bool readAhead) { readAhead_ = readAhead; }
    bool ReadAhead() const { return readAhead_; }
    // How long BeginRun asks again a server whose runs are all taken (the deployment setting
    // QX_RUN_WAIT, read by the host framework).
    void SetRunWait(std::chrono::seconds wait) { runWait_ = wait; }
    static constexpr std::chrono::seconds kDefaultRunWait{30};
    // Begins a read run for a walk of master (nothing when ReadAhead is off or a run is open;
    // a server without runs is read per row). A server whose runs are all taken is asked again,
    // up to the run wait; then, or when the server cannot begin one, raises AppServerError: a
    // report is read from one snapshot or not at all, never silently row by row.
    void BeginRun(const TDataSet* master);
    // Ends the run: completed walks end it; others (cancelled, failed) cancel whatever the
    // server still reads for it. Never raises.
    void EndRun(bool completed);
    bool InRun() const { return run_ != nullptr; }
    QString RunId() const;  // the server's id of the open run; empty outside one
    // Batches the current run has sent, or the last run when none is open (0 when it read per
    // row).
    int RunBatches() const;

private:
    // Runs call on the server, turning its failures into AppServerError naming what (a
    // format whose %1 is name).
    template <typename Call>
    auto guarded(const char* what, const QString& name, Call&& call);
    [[noreturn]] void fail(AppServerErrorKind kind, const QString& message, const QString& what);

    ConnectionTarget target_;
    Credentials who_;
    std::unique_ptr<AppServer> server_;
    std::unique_ptr<TReadRun> run_;
    bool readAhead_ = true;
    std::chrono::seconds runWait_ = kDefaultRunWait;
    int lastRunBatches_ = 0;
};
