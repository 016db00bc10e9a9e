// qnmrprce-demo-db: builds the demo database, or a larger one for benchmarks.
//   qnmrprce-demo-db --out FILE [--contracts N] [--seed S] [--months M] [--provisions P]
//   qnmrprce-demo-db --database CONNINFO ...    (PostgreSQL: the schema is created if needed)
// The demo user comes from QX_DEMO_USER / QX_DEMO_PASSWORD ("demo" / "demo" when unset).
#include "platform/rtl/Exception.h"
#include "server/demo/DemoData.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Crea la base de datos de demostración del servidor QNmRprce"));
    parser.addHelpOption();
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Archivo SQLite a crear (se reemplaza)."), QStringLiteral("file"));
    const QCommandLineOption database(QStringLiteral("database"), QStringLiteral("Cadena de conexión PostgreSQL."), QStringLiteral("conninfo"));
    // 315 contracts are 300 employees: every twentieth contract is an earlier one of the same person.
    const QCommandLineOption contracts(QStringLiteral("contracts"), QStringLiteral("Número de contratos (315: 300 empleados)."),
                                       QStringLiteral("n"), QStringLiteral("315"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Semilla (1)."), QStringLiteral("s"), QStringLiteral("1"));
    const QCommandLineOption months(QStringLiteral("months"), QStringLiteral("Meses liquidados (12)."), QStringLiteral("m"), QStringLiteral("12"));
    const QCommandLineOption provisions(QStringLiteral("provisions"), QStringLiteral("Conceptos de provisión liquidados (5)."),
                                        QStringLiteral("p"), QStringLiteral("5"));
    parser.addOptions({out, database, contracts, seed, months, provisions});
    parser.process(app);

    if (parser.isSet(out) == parser.isSet(database)) {
        std::fprintf(stderr, "qnmrprce-demo-db: indique --out FILE o --database CONNINFO\n");
        return 2;
    }
    DemoOptions options;
    options.contracts = parser.value(contracts).toInt();
    options.seed = parser.value(seed).toULongLong();
    options.months = parser.value(months).toInt();
    options.provisions = parser.value(provisions).toInt();
    if (qEnvironmentVariableIsSet("QX_DEMO_USER")) options.user = qEnvironmentVariable("QX_DEMO_USER");
    if (qEnvironmentVariableIsSet("QX_DEMO_PASSWORD")) options.password = qEnvironmentVariable("QX_DEMO_PASSWORD");
    try {
        DatabaseTarget target;
        if (parser.isSet(out)) {
            target = {Backend::SQLite, parser.value(out)};
            // The old file's logs go with it: SQLite would replay a stale -wal into the new file.
            for (const char* suffix : {"", "-wal", "-shm", "-journal"}) QFile::remove(target.location + QLatin1String(suffix));
        } else {
            target = DatabaseTarget::parse(QStringLiteral("postgresql:") + parser.value(database));
        }
        QElapsedTimer timer;
        timer.start();
        SqlConnection connection(target, ConnectionRole::Owner, true);
        const DemoSummary s = buildDemoData(connection, options);
        std::printf("qnmrprce-demo-db: %s: %d empresas, %d contratos (%d retirados), %d provisiones, %d bases en %.1f s\n",
                    target.describe().toUtf8().constData(), s.companies, s.contracts, s.retired, s.provisionRows, s.baseRows,
                    timer.elapsed() / 1000.0);
        return 0;
    } catch (const Exception& e) {
        std::fprintf(stderr, "qnmrprce-demo-db: %s\n", e.Message.toUtf8().constData());
        return 1;
    }
}
