// Registry of transports by protocol name; filled at start-up, read when a connection opens.
#include "platform/data/wire/Transport.h"

#include <QHash>

namespace {
QHash<QString, TransportFactory>& registry()
{
    static QHash<QString, TransportFactory> factories;
    return factories;
}
}  // namespace

void registerTransport(const QString& protocol, TransportFactory factory)
{
    registry().insert(protocol.toLower(), std::move(factory));
}

std::unique_ptr<AppServer> openTransport(const ConnectionTarget& target)
{
    auto it = registry().constFind(target.protocol.toLower());
    if (it == registry().constEnd())
        throw AppServerError(AppServerErrorKind::Unavailable,
                             QStringLiteral("No hay transporte para el protocolo \"%1\"").arg(target.protocol));
    return (*it)(target);
}
