// The dataset-layer tests' database and connection (see ServerFixture.h).
#include "tests/data/ServerFixture.h"

#include "server/DatabaseTarget.h"
#include "server/Schema.h"
#include "server/demo/DemoData.h"

#include <QTemporaryDir>

namespace {

DemoOptions smallDemo()
{
    DemoOptions options;
    options.contracts = 20;
    options.months = 2;
    return options;
}

}  // namespace

const QString& ServerTest::databasePath()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("payroll.sqlite"));
        SqlConnection owner({Backend::SQLite, file}, ConnectionRole::Owner, true);
        schema::migrate(owner);
        buildDemoData(owner, smallDemo());
        return file;
    }();
    return path;
}

ConnectionTarget ServerTest::embeddedTarget(const QString& path)
{
    ConnectionTarget target;
    target.protocol = QStringLiteral("embedded");
    target.server = path;
    target.alias = QStringLiteral("demo");
    return target;
}

Credentials ServerTest::demoUser()
{
    const DemoOptions options = smallDemo();
    return {options.user, options.password};
}

void ServerTest::SetUp()
{
    connection_ = std::make_unique<SDCOMConnection>();
    connection_->SetTarget(embeddedTarget());
    connection_->SetCredentials(demoUser());
}

std::unique_ptr<SClientDataSet> ServerTest::dataSet(const QString& provider, const QString& name)
{
    auto ds = std::make_unique<SClientDataSet>();
    ds->SetName(name);
    ds->ProviderName = provider;
    ds->SetRemoteServer(connection_.get());
    return ds;
}

std::unique_ptr<SClientDataSet> ServerTest::freeQuery(const QString& sql, const QString& name)
{
    auto ds = dataSet(QStringLiteral("DtsPTemporal"), name);
    ds->SetCommandText(sql);
    return ds;
}

EventCounter::EventCounter(TDataSet* dataSet)
{
    dataSet->AfterOpen = [this](TDataSet*) { ++opens; };
    dataSet->AfterScroll = [this](TDataSet*) { ++scrolls; };
}
