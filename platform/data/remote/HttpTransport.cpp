// The "http" and "https" transport factories.
#include "platform/data/remote/HttpTransport.h"

#include "platform/data/remote/HttpAppServer.h"
#include "platform/data/wire/Transport.h"

void registerHttpTransports()
{
    // Both names share one factory. It hands on the whole target, protocol included, and builds a
    // new HttpAppServer for each connection opened.
    for (const char* protocol : {"http", "https"})
        registerTransport(QString::fromLatin1(protocol), [](const ConnectionTarget& target) -> std::unique_ptr<AppServer> {
            return std::make_unique<HttpAppServer>(target);
        });
}
