// Batches and read runs: a batch answers exactly what the same reads one by one answer (rows,
// order, fields, errors) on edge data; a run reads one snapshot while writers commit; a run
// ends, expires from the client's view when ended, belongs to its user; a cancel stops the
// batch in flight.
#include "tests/server/ServerFixture.h"

#include "platform/rtl/DateTime.h"

#include <QSqlQuery>

#include <future>

namespace {

class BatchTest : public ServerTest {
protected:
    // Every contract of the database with every provision concept in one month.
    QVector<QVector<ParamValue>> contractSets(int month)
    {
        QVector<QVector<ParamValue>> sets;
        QSqlQuery q(database().owner().db());
        EXPECT_TRUE(q.exec("SELECT cod_empr, cod_empl, nro_cont FROM nm_contr ORDER BY cod_empr, cod_empl, nro_cont"));
        while (q.next())
            for (int provision : {demo::kCesantias, demo::kPrima})
                sets.append({integerParam("CODEMPR", q.value(0).toInt()), floatParam("CODEMPL", q.value(1).toDouble()),
                             stringParam("NROCONT", q.value(2).toString()), integerParam("CODPROV", provision),
                             dateParam("FECINIC", 2024, month, 1), dateParam("FECFINA", 2024, month, 29)});
        return sets;
    }

    void exec(const QString& sql)
    {
        QSqlQuery q(database().owner().db());
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
    }

    // The first contract's key, for writing edge rows.
    QString firstContractKey()
    {
        QSqlQuery q(database().owner().db());
        EXPECT_TRUE(q.exec("SELECT cod_empr, cod_empl, nro_cont FROM nm_contr ORDER BY cod_empr, cod_empl, nro_cont"));
        EXPECT_TRUE(q.next());
        return QStringLiteral("%1, %2, '%3'").arg(q.value(0).toInt()).arg(q.value(1).toDouble(), 0, 'f', 0).arg(q.value(2).toString());
    }
};

std::string text(const Packet& p)
{
    std::string out;
    for (const FieldDef& f : p.fields) out += f.name.toStdString() + ":" + std::to_string(int(f.type)) + " ";
    out += "\n";
    for (const Row& row : p.rows) {
        for (const Variant& v : row) out += std::to_string(v.vt()) + "=" + v.toString().toStdString() + " ";
        out += "\n";
    }
    return out;
}

TEST_P(BatchTest, AnswersWhatTheReadsOneByOneAnswer)
{
    // Edge data: a second liquidation in the month and a concept repeated among its bases.
    const QString key = firstContractKey();
    exec(QStringLiteral("INSERT INTO nm_propa (cod_empr, cod_empl, nro_cont, cod_prov, fec_liqu, nit_bene, bas_liqu, val_liqu, cod_ccos)"
                        " VALUES (%1, 1, '2024-02-20 00:00:00', 0, 10, 1.5, 1)").arg(key));
    exec(QStringLiteral("INSERT INTO nm_baspr (cod_empr, cod_empl, nro_cont, cod_prov, fec_liqu, cod_conc, val_base)"
                        " VALUES (%1, 1, '2024-02-20 00:00:00', 1, 77.25)").arg(key));

    QVector<BatchItem> items;
    for (const QVector<ParamValue>& set : contractSets(2)) {
        items.append(BatchItem::records("DtsPNmPropa", set));
        items.append(BatchItem::records("DtsPNmBasPr", set));
    }
    items.append(BatchItem::records("DtsPNmParco", {integerParam("codempr", 1)}));
    items.append(BatchItem::invoke("PNmDiasTrabajados",
                                   {Variant::array({Variant::fromDate(EncodeDate(2024, 2, 1)), Variant::fromDate(EncodeDate(2024, 2, 29)),
                                                    Variant("C"), Variant("N"), Variant("S"), Variant(0.0), Variant(0.0)}),
                                    Variant(), Variant(QString())}));
    items.append(BatchItem::records("DtsPNmPropa", {integerParam("CODEMPR", 1)}));  // parameters missing
    items.append(BatchItem::records("DtsPNoExiste", {}));
    items.append(BatchItem::records("DtsPTemporal", {}, "SELECT 1 FROM nm_parco"));  // free text: not in a batch

    for (const bool inRun : {false, true}) {
        SCOPED_TRACE(inRun ? "in a run" : "outside a run");
        const RunInfo run = inRun ? server().beginRun(who()) : RunInfo{};
        const QVector<BatchResult> results = server().batch(who(), run.id, items);
        ASSERT_EQ(results.size(), items.size());
        int withRows = 0;
        for (int i = 0; i < items.size() - 4; ++i) {
            ASSERT_FALSE(results[i].error) << results[i].error->message.toStdString();
            if (items[i].kind == BatchItem::Records) {
                const Packet one = server().getRecords(who(), items[i].name, {}, items[i].params);
                ASSERT_EQ(text(results[i].packet), text(one)) << "item " << i;
                withRows += !one.rows.isEmpty();
            }
        }
        EXPECT_GT(withRows, 20);
        EXPECT_EQ(results[items.size() - 4].args.value(1).elements().value(0).toDouble(), 30.0);
        for (int i = int(items.size()) - 3; i < items.size(); ++i) EXPECT_TRUE(results[i].error) << "item " << i;
        EXPECT_EQ(results[items.size() - 3].error->kind, int(AppServerErrorKind::BadRequest));
        EXPECT_EQ(results[items.size() - 2].error->kind, int(AppServerErrorKind::NotFound));
        if (inRun) {
            EXPECT_TRUE(run.reusableMethods.contains("PNmDiasTrabajados"));
            server().endRun(who(), run.id);
        }
    }
}

TEST_P(BatchTest, ARunReadsOneSnapshotWhileWritersCommit)
{
    const QString key = firstContractKey();
    const QVector<ParamValue> set = contractSets(2).first();
    const QVector<BatchItem> items{BatchItem::records("DtsPNmPropa", set), BatchItem::records("DtsPNmBasPr", set)};
    const RunInfo run = server().beginRun(who());
    const QVector<BatchResult> before = server().batch(who(), run.id, items);

    // A liquidation committed meanwhile: a provision and its base.
    exec(QStringLiteral("INSERT INTO nm_propa (cod_empr, cod_empl, nro_cont, cod_prov, fec_liqu, nit_bene, bas_liqu, val_liqu, cod_ccos)"
                        " VALUES (%1, 1, '2024-02-21 00:00:00', 0, 10, 99, 1)").arg(key));
    exec(QStringLiteral("INSERT INTO nm_baspr (cod_empr, cod_empl, nro_cont, cod_prov, fec_liqu, cod_conc, val_base)"
                        " VALUES (%1, 1, '2024-02-21 00:00:00', 1, 99)").arg(key));

    const QVector<BatchResult> during = server().batch(who(), run.id, items);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(text(during[i].packet), text(before[i].packet));
    const QVector<BatchResult> outside = server().batch(who(), {}, items);
    EXPECT_EQ(outside[0].packet.rows.size(), before[0].packet.rows.size() + 1);
    EXPECT_EQ(outside[1].packet.rows.size(), before[1].packet.rows.size() + 1);

    server().endRun(who(), run.id);
    try {
        server().batch(who(), run.id, items);
        FAIL() << "an ended run still answers";
    } catch (const AppServerError& e) {
        EXPECT_EQ(e.kind, AppServerErrorKind::NotFound);
    }
}

TEST_P(BatchTest, CancelStopsTheBatchInFlight)
{
    // Enough sets for many statements; each repeats the database's contracts. (About 20 MB of
    // JSON: with its parsed form within the server's memory budget, which bodies share.)
    QVector<BatchItem> items;
    const QVector<QVector<ParamValue>> sets = contractSets(2);
    while (items.size() < 50000)
        for (const auto& set : sets) items.append(BatchItem::records("DtsPNmBasPr", set));
    const RunInfo run = server().beginRun(who());

    // Over HTTP the batch goes on a connection of its own that waits long for its answer (a
    // loaded or sanitized build takes seconds to send and read this many items), and the
    // cancel on the fixture's (the server's runs are shared); the in-process server takes the
    // cancel from another thread. The cancel may overtake the batch on its way in: the batch is
    // told the same.
    const std::unique_ptr<AppServer> patient = overHttp() ? connect(std::chrono::minutes(3)) : nullptr;
    AppServer& batcher = patient ? *patient : server();
    auto inFlight = std::async(std::launch::async, [&] { return batcher.batch(who(), run.id, items); });
    ASSERT_EQ(inFlight.wait_for(std::chrono::milliseconds(150)), std::future_status::timeout) << "the batch ended too soon to cancel";
    server().cancelRun(who(), run.id);
    try {
        inFlight.get();
        FAIL() << "a cancelled batch answered";
    } catch (const AppServerError& e) {
        EXPECT_EQ(e.Message.toStdString(), "La lectura fue cancelada");
    }
    EXPECT_THROW(server().batch(who(), run.id, items.mid(0, 1)), AppServerError);
}

// A small request that names one large read many times (the company with its logo) is
// stopped as its answer passes the caps of an answer, in or out of a run, and the server's
// memory budget is given back.
TEST_P(BatchTest, AnAnswerPastTheCapsIsRefusedWhole)
{
    const QVector<BatchItem> logos(16000, BatchItem::records("DtsGnEmpre", {integerParam("PSM_COD_EMPR", 1)}));
    const RunInfo run = server().beginRun(who());
    for (const QString& id : {QString(), run.id}) {
        SCOPED_TRACE(id.isEmpty() ? "without a run" : "in a run");
        try {
            server().batch(who(), id, logos);
            FAIL() << "answered";
        } catch (const AppServerError& e) {
            EXPECT_EQ(e.kind, AppServerErrorKind::BadRequest);
            EXPECT_TRUE(e.Message.contains(QLatin1String("la respuesta pasa de"))) << e.Message.toStdString();
        }
        EXPECT_EQ(budgetInUseOnceSent(), 0);
        EXPECT_EQ(server().batch(who(), id, logos.mid(0, 10)).size(), 10);
    }
    server().endRun(who(), run.id);
}

INSTANTIATE_TEST_SUITE_P(, BatchTest, allServerCases(), serverCaseName);

}  // namespace
