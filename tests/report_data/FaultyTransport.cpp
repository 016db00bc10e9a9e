// The fault-injecting transport (see FaultyTransport.h): a LocalAppServer with the faults of
// fallas() applied on the way in.
#include "FaultyTransport.h"

#include "platform/data/wire/Transport.h"
#include "server/LocalAppServer.h"

namespace {

// The faults are read on every call, not at construction, so a test can set or clear them while a
// window stays connected.
class ServidorConFallas : public AppServer {
public:
    explicit ServidorConFallas(const QString& database) : real_(database) {}

    Packet getRecords(const Credentials& who, const QString& provider, const QString& commandText,
                      const QVector<ParamValue>& params) override {
        Fallas& f = fallas();
        // With a limit of 40 the counter goes from 0 to 40 over forty answered requests and the
        // forty-first throws. Refused requests are not counted, so the counter then stays at 40.
        if (f.lecturasAntesDeFallar >= 0 && f.lecturas >= f.lecturasAntesDeFallar)
            throw AppServerError(AppServerErrorKind::Unavailable, kServidorCaido);
        ++f.lecturas;
        return real_.getRecords(who, provider, commandText, params);
    }

    Variant invoke(const Credentials& who, const QString& method, QVector<Variant>& args) override {
        const QString& calendario = fallas().calendarioDiasTrabajados;
        // Only the third element of the first argument is replaced; a call of another shape goes
        // through as sent.
        if (method == u"PNmDiasTrabajados" && !calendario.isEmpty() && !args.isEmpty() && args[0].isArray())
            args[0].elements()[2] = Variant(calendario);
        return real_.invoke(who, method, args);
    }

private:
    LocalAppServer real_;
};

}  // namespace

// The function-local static gives the tests and the transport the same object.
Fallas& fallas() {
    static Fallas instance;
    return instance;
}

void registerFaultyTransport() {
    registerTransport(QStringLiteral("embedded-fallas"), [](const ConnectionTarget& target) -> std::unique_ptr<AppServer> {
        return std::make_unique<ServidorConFallas>(target.server);
    });
}
