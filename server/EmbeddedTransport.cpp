// The "embedded" transport factory.
#include "server/EmbeddedTransport.h"

#include "platform/data/wire/Transport.h"
#include "server/LocalAppServer.h"

// Hands over a factory only; no database server is built until that factory runs.
void registerEmbeddedTransport()
{
    registerTransport(QStringLiteral("embedded"), [](const ConnectionTarget& target) -> std::unique_ptr<AppServer> {
        // Each call builds a separate server, owned by the caller.
        return std::make_unique<LocalAppServer>(target.server);
    });
}
