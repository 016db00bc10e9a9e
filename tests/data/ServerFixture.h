// What the dataset-layer tests share: a small demo payroll database (two companies, a few
// contracts, two liquidated months) in a temporary SQLite file, served by the real application
// server, and a connection to it logged in as the demo user. The server is in-process by
// default; with QX_DATA_TRANSPORT=http the same tests reach it over HTTP on a loopback port
// (the service runs in a thread of the test process). The file is built once per test
// process; the tests only read it.
#pragma once

#include "host/framework/SClientDataSet.h"
#include "host/framework/SDCOMConnection.h"

#include <QString>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

class ServerTest : public ::testing::Test {
public:
    static const QString& databasePath();
    // Where the connection finds the demo database: in-process, or over HTTP.
    static ConnectionTarget serverTarget();
    static ConnectionTarget embeddedTarget(const QString& path);
    static bool overHttp();
    static Credentials demoUser();

protected:
    void SetUp() override;

    // A dataset of this connection on provider (no fields, no parameters), named name.
    std::unique_ptr<SClientDataSet> dataSet(const QString& provider, const QString& name);
    // A dataset on the free-query provider DtsPTemporal running sql.
    std::unique_ptr<SClientDataSet> freeQuery(const QString& sql, const QString& name = QStringLiteral("QryTemporal"));

    std::unique_ptr<SDCOMConnection> connection_;
};

// Starts the HTTP service over the demo database for the whole run when the tests go over HTTP.
class LoopbackEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
};

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

// Counts a dataset's opens (requests to the server) and its AfterScroll events.
struct EventCounter {
    explicit EventCounter(TDataSet* dataSet);
    int opens = 0;
    int scrolls = 0;
};
