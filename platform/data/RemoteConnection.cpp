// The connection to the application server (see RemoteConnection.h): opens the transport on
// first use, lets it go when the server is unreachable, and words every failure so that it
// names what failed and carries no password.
#include "platform/data/RemoteConnection.h"

#include "platform/data/OpenRuns.h"
#include "platform/data/ReadRun.h"

#include <QLoggingCategory>
#include <QRegularExpression>

#include <exception>
#include <random>
#include <thread>

Q_LOGGING_CATEGORY(lcReadAhead, "quorix.data.readahead", QtWarningMsg)

namespace {

bool dropsConnection(AppServerErrorKind kind)
{
    return kind == AppServerErrorKind::Unavailable || kind == AppServerErrorKind::Timeout;
}

// A failure's own text without secrets: "password=..." of a database connection string is
// masked, and a text that shows the user's password is withheld whole.
QString withoutSecrets(QString text, const QString& password)
{
    static const QRegularExpression conninfoPassword(QStringLiteral("(password\\s*=\\s*)('(?:[^'\\\\]|\\\\.)*'|\\S+)"),
                                                     QRegularExpression::CaseInsensitiveOption);
    text.replace(conninfoPassword, QStringLiteral("\\1****"));
    if (!password.isEmpty() && text.contains(password))
        return QStringLiteral("(mensaje del servidor omitido: contenía la contraseña)");
    return text;
}

}  // namespace

TRemoteConnection::TRemoteConnection(QObject* owner) : QObject(owner) {}

TRemoteConnection::~TRemoteConnection() = default;

void TRemoteConnection::SetTarget(const ConnectionTarget& target)
{
    Close();
    target_ = target;
}

void TRemoteConnection::SetCredentials(const Credentials& who)
{
    Close();
    who_ = who;
}

void TRemoteConnection::Close()
{
    EndRun(false);
    server_.reset();
}

void TRemoteConnection::fail(AppServerErrorKind kind, const QString& message, const QString& what)
{
    if (dropsConnection(kind)) {
        if (run_) openRuns::remove(run_->id());
        run_.reset();  // the run went with the server
        server_.reset();
    }
    throw AppServerError(kind, what + QStringLiteral(": ") + withoutSecrets(message, who_.password));
}

// what is "<text> %1" and name fills it; the text is built only when something failed, as
// every provider request and method call passes here.
template <typename Call>
auto TRemoteConnection::guarded(const char* what, const QString& name, Call&& call)
{
    try {
        if (!server_) server_ = openTransport(target_);
        return call(*server_);
    } catch (const AppServerError& e) {
        fail(e.kind, e.Message, QString::fromUtf8(what).arg(name));
    } catch (const Exception&) {
        throw;  // the platform's own errors (a variant conversion) keep their type
    } catch (const std::exception& e) {
        fail(AppServerErrorKind::Internal, QString::fromUtf8(e.what()), QString::fromUtf8(what).arg(name));
    }
}

void TRemoteConnection::Open()
{
    guarded("No se pudo conectar con el servidor de aplicaciones (%1)", target_.protocol, [](AppServer&) { return 0; });
}

Packet TRemoteConnection::GetRecords(const QString& provider, const QString& commandText,
                                     const QVector<ParamValue>& params)
{
    return guarded("Error al abrir el proveedor %1", provider, [&](AppServer& appServer) {
        if (run_ && commandText.isEmpty()) return run_->records(provider, params);
        return appServer.getRecords(who_, provider, commandText, params);
    });
}

Variant TRemoteConnection::AppServerCall(const QString& method, QVector<Variant>& args)
{
    return guarded("Error al llamar al método %1", method, [&](AppServer& appServer) {
        QVector<Variant> changed = args;
        Variant result = run_ && run_->reusable(method) ? run_->call(method, changed) : appServer.invoke(who_, method, changed);
        args = std::move(changed);
        return result;
    });
}

void TRemoteConnection::BeginRun(const TDataSet* master)
{
    if (!readAhead_ || run_) return;
    lastRunBatches_ = 0;
    const auto giveUp = std::chrono::steady_clock::now() + runWait_;
    // Waits that grow to a second, spread a little so that waiting clients do not ask together.
    std::minstd_rand spread(std::random_device{}());
    for (auto pause = std::chrono::milliseconds(200);; pause = std::min(pause * 2, std::chrono::milliseconds(1000))) {
        try {
            if (!server_) server_ = openTransport(target_);
            const RunInfo info = server_->beginRun(who_);
            AppServer* server = server_.get();
            const QString id = info.id;
            run_ = std::make_unique<TReadRun>(master, info, [this, server, id](const QVector<BatchItem>& items) {
                return server->batch(who_, id, items);
            });
            openRuns::add(target_, who_, id);
            return;
        } catch (const AppServerError& e) {
            const QString message = withoutSecrets(e.Message, who_.password);
            if (e.kind == AppServerErrorKind::NotFound) {
                qCInfo(lcReadAhead) << "the server has no read runs; the walk reads per row:" << message;
                return;
            }
            const bool busy = e.kind == AppServerErrorKind::Unavailable || e.kind == AppServerErrorKind::Timeout;
            if (!busy || std::chrono::steady_clock::now() + pause > giveUp) {
                qCWarning(lcReadAhead) << "no read run for the report:" << message;
                fail(e.kind, e.Message, QStringLiteral("No se pudo iniciar la lectura del reporte"));
            }
            qCInfo(lcReadAhead) << "no read run yet, asking again:" << message;
            std::this_thread::sleep_for(pause + std::chrono::milliseconds(spread() % 200));
        } catch (const Exception&) {
            throw;
        } catch (const std::exception& e) {
            fail(AppServerErrorKind::Internal, QString::fromUtf8(e.what()), QStringLiteral("No se pudo iniciar la lectura del reporte"));
        }
    }
}

void TRemoteConnection::EndRun(bool completed)
{
    if (!run_) return;
    const QString id = run_->id();
    openRuns::remove(id);
    lastRunBatches_ = run_->batchesSent();
    qCDebug(lcReadAhead) << "read run ended" << (completed ? "completed" : "cancelled") << "after" << lastRunBatches_ << "batches";
    run_.reset();
    try {
        if (completed)
            server_->endRun(who_, id);
        else
            server_->cancelRun(who_, id);
    } catch (const std::exception& e) {
        qCInfo(lcReadAhead) << "ending the read run:" << withoutSecrets(QString::fromUtf8(e.what()), who_.password);
    }
}

QString TRemoteConnection::RunId() const { return run_ ? run_->id() : QString(); }

int TRemoteConnection::RunBatches() const { return run_ ? run_->batchesSent() : lastRunBatches_; }
