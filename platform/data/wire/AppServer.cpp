// The defaults of AppServer's run and batch operations, for servers that have no runs: a batch
// answered item by item (see AppServer.h).
#include "platform/data/wire/AppServer.h"

RunInfo AppServer::beginRun(const Credentials&)
{
    throw AppServerError(AppServerErrorKind::NotFound, QStringLiteral("El servidor no ofrece corridas de lectura"));
}

QVector<BatchResult> AppServer::batch(const Credentials& who, const QString&, const QVector<BatchItem>& items)
{
    QVector<BatchResult> results;
    results.reserve(items.size());
    for (const BatchItem& item : items) {
        BatchResult r;
        try {
            if (item.kind == BatchItem::Records) {
                r.packet = getRecords(who, item.name, item.commandText, item.params);
            } else {
                r.args = item.args;
                r.result = invoke(who, item.name, r.args);
            }
        } catch (const AppServerError& e) {
            r.error = BatchResult::Failure{int(e.kind), e.Message};
        }
        results.append(std::move(r));
    }
    return results;
}

void AppServer::endRun(const Credentials&, const QString&) {}

void AppServer::cancelRun(const Credentials&, const QString&) {}
