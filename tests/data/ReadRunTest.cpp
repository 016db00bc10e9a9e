// Read runs seen from the dataset layer: during a walk of a master dataset, the per-row opens
// of another dataset are served from batches (the same packets as opens one by one, a handful
// of requests); a walk that ends cancelled ends the server's run, so its batches stop.
#include "ServerFixture.h"

#include "platform/data/wire/WireJson.h"
#include "platform/rtl/DateTime.h"
#include "server/ReadRuns.h"

#include <future>
#include <thread>

namespace {

class ReadRunTest : public ServerTest {
protected:
    // Every contract of company 1, the per-row dataset's parameters following its fields.
    std::unique_ptr<SClientDataSet> contratos()
    {
        auto master = freeQuery(QStringLiteral("SELECT cod_empr, cod_empl, nro_cont FROM nm_contr WHERE cod_empr = 1"
                                               " ORDER BY cod_empl, nro_cont"),
                                QStringLiteral("QryNmContr"));
        master->Open();
        return master;
    }

    std::unique_ptr<SClientDataSet> provisiones()
    {
        auto propa = dataSet(QStringLiteral("DtsPNmPropa"), QStringLiteral("QryNmPropa"));
        for (const char* name : {"CODEMPR", "CODEMPL", "NROCONT", "CODPROV", "FECINIC", "FECFINA"})
            propa->Params.CreateParam(TFieldType::ftUnknown, QString::fromLatin1(name));
        return propa;
    }

    // The packets of the provisions of every contract, as the module's per-row code opens them.
    QStringList recorrer(SClientDataSet& master, SClientDataSet& propa)
    {
        QStringList packets;
        for (master.First(); !master.Eof(); master.Next()) {
            propa.Close();
            TParams& p = propa.Params;
            p.ParamByName(QStringLiteral("CODEMPR")).SetAsInteger(1);
            p.ParamByName(QStringLiteral("CODEMPL")).SetAsFloat(master.FieldByName(QStringLiteral("cod_empl"))->AsFloat());
            p.ParamByName(QStringLiteral("NROCONT")).SetAsString(master.FieldByName(QStringLiteral("nro_cont"))->AsString());
            p.ParamByName(QStringLiteral("CODPROV")).SetAsInteger(1);
            p.ParamByName(QStringLiteral("FECINIC")).SetAsDate(EncodeDate(2024, 2, 1));
            p.ParamByName(QStringLiteral("FECFINA")).SetAsDate(EncodeDate(2024, 2, 29));
            propa.Open();
            Packet packet;
            packet.fields = propa.FieldDefs();
            for (propa.First(); !propa.Eof(); propa.Next()) {
                Row row;
                for (const TField* f : propa.Fields()) row.append(f->Value());
                packet.rows.append(row);
            }
            packets << QString::fromUtf8(wire::recordsAnswer(packet));
        }
        return packets;
    }
};

TEST_F(ReadRunTest, PerRowOpensOfAWalkAreServedFromAFewBatches)
{
    auto master = contratos();
    auto propa = provisiones();
    ASSERT_GT(master->RecordCount(), 5);
    const QStringList porFila = recorrer(*master, *propa);

    connection_->BeginRun(master.get());
    ASSERT_TRUE(connection_->InRun());
    const QStringList porLotes = recorrer(*master, *propa);
    EXPECT_EQ(connection_->RunBatches(), 1);  // the whole selection fits in the first window
    connection_->EndRun(true);
    EXPECT_FALSE(connection_->InRun());
    EXPECT_EQ(porLotes, porFila);

    // Outside a run, and with read-ahead off, every open asks the server again.
    connection_->SetReadAhead(false);
    connection_->BeginRun(master.get());
    EXPECT_FALSE(connection_->InRun());
    EXPECT_EQ(recorrer(*master, *propa), porFila);
}

TEST_F(ReadRunTest, ACancelledWalkEndsTheServersRun)
{
    if (!overHttp()) GTEST_SKIP() << "the in-process server's runs are its own; over HTTP a second client sees them";
    auto master = contratos();
    auto propa = provisiones();
    connection_->BeginRun(master.get());
    const QString id = connection_->RunId();
    ASSERT_FALSE(id.isEmpty());
    recorrer(*master, *propa);

    const std::unique_ptr<AppServer> otro = openTransport(serverTarget());
    const QVector<BatchItem> nada{BatchItem::records(QStringLiteral("DtsPNmParco"), {{QStringLiteral("codempr"), TFieldType::ftInteger, Variant(1)}})};
    EXPECT_EQ(otro->batch(demoUser(), id, nada).size(), 1);  // the run's owner may read it from anywhere
    connection_->EndRun(false);
    try {
        otro->batch(demoUser(), id, nada);
        FAIL() << "the run still answers after its walk was cancelled";
    } catch (const AppServerError& e) {
        // As the protocol says: a cancelled run tells a later batch so, then is gone.
        EXPECT_EQ(e.kind, AppServerErrorKind::Database) << e.Message.toStdString();
        EXPECT_EQ(e.Message, u"La lectura fue cancelada");
    }
}

}  // namespace

// A server whose runs are all taken is asked again for a while: a place freed meanwhile is
// taken, and a walk that still finds none fails with the server's message instead of reading
// row by row.
TEST_F(ReadRunTest, AWalkWaitsForAFreeRunAndOtherwiseFailsWithTheServersMessage)
{
    if (!overHttp()) GTEST_SKIP() << "the in-process server's runs are its own; over HTTP a second client takes them";
    auto master = contratos();
    const std::unique_ptr<AppServer> otro = openTransport(serverTarget());
    QStringList taken;  // every place the user has
    for (int i = 0; i < ReadRunLimits{}.maxRunsPerUser; ++i) taken << otro->beginRun(demoUser()).id;
    connection_->SetRunWait(std::chrono::seconds(3));

    auto freed = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        openTransport(serverTarget())->endRun(demoUser(), taken.takeFirst());
    });
    connection_->BeginRun(master.get());
    freed.get();
    EXPECT_FALSE(connection_->RunId().isEmpty());
    connection_->EndRun(true);

    taken << otro->beginRun(demoUser()).id;
    try {
        connection_->BeginRun(master.get());
        FAIL() << "a walk began without a run";
    } catch (const AppServerError& e) {
        EXPECT_EQ(e.kind, AppServerErrorKind::Unavailable);
        EXPECT_EQ(e.Message, QStringLiteral("No se pudo iniciar la lectura del reporte: Ya tiene %1 lecturas de reporte abiertas en este "
                                            "servidor; espere a que terminen").arg(ReadRunLimits{}.maxRunsPerUser));
    }
    EXPECT_FALSE(connection_->InRun());
    for (const QString& id : taken) otro->endRun(demoUser(), id);
}
