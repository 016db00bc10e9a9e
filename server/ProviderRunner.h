// Running the named providers on one connection: parameters matched to the provider's by name,
// each provider's statement prepared once on the connection (SqlConnection::prepared) and
// re-bound per request, and, for the per-contract providers, one set-based statement for many
// parameter sets at once (a batch). Used by LocalAppServer on its owner connection and by a read
// run on the run's own connection; must stay on the thread of that connection.
#pragma once

#include "platform/data/wire/Packet.h"
#include "server/Authenticator.h"
#include "server/DatabaseTarget.h"
#include "server/Providers.h"

#include <functional>
#include <memory>
#include <optional>

class ProviderRunner {
public:
    // recover: run() opens a lost connection again and repeats its statement once (not inside a
    // transaction, such as a read run's, whose snapshot would be lost).
    ProviderRunner(SqlConnection& connection, bool recover);
    ~ProviderRunner();

    // One open of a provider with its own query. Raises AppServerError: BadRequest for an
    // unknown or missing parameter (naming it), Database or Unavailable for the database
    // (SqlConnection::fail).
    Packet run(const ProviderDef& def, const QVector<ParamValue>& params, const UserInfo& user);

    // Many opens of one provider that has a batch form (ProviderDef::batchSql): the packets in
    // the order of paramSets, the same rows, order and fields as run() gives for each. A set
    // whose parameters are wrong gets its own error in errors (and an empty packet); a failing
    // statement raises for all of them.
    // beforeStatement runs before each statement, onRow for each row as it is read (either may
    // raise to stop).
    QVector<Packet> runMany(const ProviderDef& def, const QVector<QVector<ParamValue>>& paramSets,
                            QVector<std::optional<QString>>& errors, const std::function<void()>& beforeStatement = {},
                            const std::function<void(const Row&)>& onRow = {});

private:
    struct Private;
    std::unique_ptr<Private> d_;
};
