// Benchmark of the dataset layer's own cost per request: the requests the report makes for each
// contract (reopening the provision and base datasets with the contract's values, the worked-days
// method), each timed through a dataset and the connection and, as the floor, straight on the
// in-process server with the same values; and the opener's unchanged call, which makes no
// request. `data_bench [contracts]` builds a demo database of that many contracts (300 by
// default) in a temporary folder and walks all of them. Results on stdout, one line a figure.
#include "host/framework/SClientDataSet.h"
#include "host/framework/SDCOMConnection.h"
#include "server/EmbeddedTransport.h"
#include "server/LocalAppServer.h"
#include "server/demo/DemoData.h"
#include "shared/AbrirConsulta.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Identifies one contract by the three columns that main passes back as request parameters. The
// employee code is a double because CODEMPL travels as ftFloat.
struct Contract {
    int company;
    double employee;
    QString number;
};

// One period shared by the direct requests, the dataset's parameters and the worked-days
// arguments, so the compared timings all ask about the same dates.
const TDateTime kFrom = EncodeDate(2024, 1, 1);
const TDateTime kTo = EncodeDate(2024, 1, 31);

// Reads the keys back from the built database instead of deriving them from the requested count.
// The ORDER BY gives each measurement the same walk over the contracts.
QVector<Contract> contracts(SqlConnection& db)
{
    QVector<Contract> out;
    QSqlQuery q(db.db());
    q.exec(QStringLiteral("SELECT cod_empr, cod_empl, nro_cont FROM nm_contr ORDER BY cod_empr, cod_empl, nro_cont"));
    while (q.next()) out.append({q.value(0).toInt(), q.value(1).toDouble(), q.value(2).toString()});
    return out;
}

// The provision dataset as the data module declares it.
std::unique_ptr<SClientDataSet> provisions(SDCOMConnection& connection)
{
    // The dataset is returned closed and its Open comes later, so the connection has to outlive
    // it; main declares the connection first and therefore destroys it last.
    auto ds = std::make_unique<SClientDataSet>();
    ds->SetName(QStringLiteral("QryNmPropa"));
    ds->ProviderName = QStringLiteral("DtsPNmPropa");
    ds->SetRemoteServer(&connection);
    // The parameters start without a type or value. The timed loop finds them with ParamByName, so
    // these names have to match the ones used there.
    for (const char* name : {"CODEMPR", "CODEMPL", "NROCONT", "CODPROV", "FECINIC", "FECFINA"})
        ds->Params.CreateParam(TFieldType::ftUnknown, QString::fromLatin1(name));
    using T = TFieldType;
    ds->AddField(QStringLiteral("COD_EMPL"), T::ftFloat);
    ds->AddField(QStringLiteral("NOM_EMPL"), T::ftString, 25, true);
    ds->AddField(QStringLiteral("APE_EMPL"), T::ftString, 25, true);
    ds->AddField(QStringLiteral("NRO_CONT"), T::ftString, 12, true);
    ds->AddField(QStringLiteral("COD_PROV"), T::ftSmallint);
    ds->AddField(QStringLiteral("IND_PROV"), T::ftString, 1, true);
    ds->AddField(QStringLiteral("FEC_LIQU"), T::ftDateTime);
    ds->AddField(QStringLiteral("NIT_BENE"), T::ftFloat);
    ds->AddField(QStringLiteral("BAS_LIQU"), T::ftFloat);
    ds->AddField(QStringLiteral("VAL_LIQU"), T::ftFloat);
    ds->AddField(QStringLiteral("COD_CCOS"), T::ftSmallint);
    return ds;
}

// Builds the same six values that the dataset loop in main assigns by name. Change both together,
// or the row counts compared at the end stop matching.
QVector<ParamValue> requestFor(const Contract& c)
{
    return {{QStringLiteral("CODEMPR"), TFieldType::ftInteger, Variant::fromInteger(c.company)},
            {QStringLiteral("CODEMPL"), TFieldType::ftFloat, Variant::fromDouble(c.employee)},
            {QStringLiteral("NROCONT"), TFieldType::ftString, Variant(c.number)},
            {QStringLiteral("CODPROV"), TFieldType::ftInteger, Variant::fromInteger(1)},
            {QStringLiteral("FECINIC"), TFieldType::ftDate, Variant::fromDate(kFrom)},
            {QStringLiteral("FECFINA"), TFieldType::ftDate, Variant::fromDate(kTo)}};
}

QVector<Variant> workedDaysArgs()
{
    // Three positional arguments: an array of seven elements (two dates, three one-letter strings,
    // two doubles), a default Variant and one holding an empty QString.
    return {Variant::array({Variant::fromDate(kFrom), Variant::fromDate(kTo), Variant("C"), Variant("N"), Variant("S"),
                            Variant(0.0), Variant(0.0)}),
            Variant(), Variant(QString())};
}

// Runs step calls times (step gets the call's number) and prints microseconds per call.
void report(const char* what, int calls, const std::function<void(int)>& step)
{
    // The clock covers the whole loop, including whatever step builds for itself, such as its
    // parameter list. For example, 300 calls in 6,000,000 ns are 6,000 us, printed as 20.00
    // us/call. calls is the divisor, so it has to be above zero.
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < calls; ++i) step(i);
    const double us = double(timer.nsecsElapsed()) / 1000.0 / calls;
    std::printf("%-58s %10.2f us/call  (%d calls)\n", what, us, calls);
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt loads its SQL drivers as plugins, which need an application object, so this comes before
    // any database work.
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 300;
    // Removes the folder when destroyed. It is declared before the connection and the direct
    // server, so both are gone by then.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.sqlite"));
    DemoOptions options;
    options.contracts = count;
    options.months = 1;
    QVector<Contract> all;
    {
        // The owner connection lives only in this block and is closed before either server opens
        // the file; the contract list is declared outside to survive it.
        SqlConnection owner({Backend::SQLite, path}, ConnectionRole::Owner, true);
        buildDemoData(owner, options);
        all = contracts(owner);
    }
    const Credentials who{options.user, options.password};
    // Has to come before connection.Open(), whose target names the "embedded" protocol.
    registerEmbeddedTransport();
    SDCOMConnection connection;
    connection.SetTarget({QStringLiteral("embedded"), path, QStringLiteral("demo")});
    connection.SetCredentials(who);
    connection.Open();
    // Opens the same file as the connection's target, so both paths answer from identical data.
    LocalAppServer direct(path);
    // Taken from the list itself, so the index each step receives stays within it.
    const int n = int(all.size());
    std::printf("data_bench: %d contracts, January 2024, in-process server on SQLite\n", n);

    // Warm both servers: prepared statements, and the credentials verified once (argon2id,
    // about 0.1 s by design).
    auto propa = provisions(connection);
    direct.getRecords(who, QStringLiteral("DtsPNmPropa"), QString(), requestFor(all[0]));
    connection.GetRecords(QStringLiteral("DtsPNmPropa"), QString(), requestFor(all[0]));

    // A running balance: the two server loops add their rows and the dataset loop subtracts its
    // own. With 3 contracts of 4 rows each it goes to 24, is halved to 12 and ends at 0.
    int rows = 0;
    report("provisions, server alone (LocalAppServer::getRecords)", n, [&](int i) {
        rows += direct.getRecords(who, QStringLiteral("DtsPNmPropa"), QString(), requestFor(all[i])).rows.size();
    });
    report("provisions, connection (TRemoteConnection::GetRecords)", n, [&](int i) {
        rows += connection.GetRecords(QStringLiteral("DtsPNmPropa"), QString(), requestFor(all[i])).rows.size();
    });
    rows /= 2;  // both counted them
    report("provisions, dataset: close, assign by name, open", n, [&](int i) {
        const Contract& c = all[i];
        // Each round starts from a closed dataset, so Open runs with the parameters of this
        // contract and not those of the previous one.
        propa->Close();
        propa->Params.ParamByName(QStringLiteral("CODEMPR")).SetAsInteger(c.company);
        propa->Params.ParamByName(QStringLiteral("CODEMPL")).SetAsFloat(c.employee);
        propa->Params.ParamByName(QStringLiteral("NROCONT")).SetAsString(c.number);
        propa->Params.ParamByName(QStringLiteral("CODPROV")).SetAsInteger(1);
        propa->Params.ParamByName(QStringLiteral("FECINIC")).SetAsDate(kFrom);
        propa->Params.ParamByName(QStringLiteral("FECFINA")).SetAsDate(kTo);
        propa->Open();
        rows -= propa->RecordCount();
    });
    if (rows != 0) std::printf("data_bench: the dataset and the server disagree on the rows\n");

    report("worked days, server alone (invoke)", n, [&](int) {
        // invoke takes the arguments by non-const reference, so each call gets a fresh list. The
        // connection's loop builds its list the same way, which keeps the two figures comparable.
        QVector<Variant> args = workedDaysArgs();
        direct.invoke(who, QStringLiteral("PNmDiasTrabajados"), args);
    });
    report("worked days, connection (AppServerCall)", n, [&](int) {
        QVector<Variant> args = workedDaysArgs();
        connection.AppServerCall(QStringLiteral("PNmDiasTrabajados"), args);
    });

    auto concepts = std::make_unique<SClientDataSet>();
    concepts->ProviderName = QStringLiteral("DtsPNmProto");
    concepts->SetRemoteServer(&connection);
    concepts->Params.CreateParam(TFieldType::ftSmallint, QStringLiteral("codempr"));
    concepts->Params.CreateParam(TFieldType::ftSmallint, QStringLiteral("codprot"));
    const QVector<Variant> values{Variant::fromInteger(1), Variant::fromSmallInt(2)};
    // This first call is left outside the timing: it hands over the values, so the timed calls
    // below find them unchanged.
    AbrirConsulta(concepts.get(), values);
    // Runs 100 times per contract, so 300 contracts give 30,000 calls; report divides by that same
    // number.
    report("AbrirConsulta, values unchanged (no request)", 100 * n, [&](int) { AbrirConsulta(concepts.get(), values); });
    return 0;
}
