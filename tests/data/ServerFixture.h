// What the dataset-layer tests share: a small demo payroll database (two companies, a few
// contracts, two liquidated months) served by the real application server, and a connection
// to it logged in as the demo user. By default the database is a temporary SQLite file and the
// server runs in-process. QX_DATA_BACKEND=postgresql puts the database on the QX_PG_CONN server
// instead (a database of the test process's own, dropped at the end; the tests skip when
// QX_PG_CONN is unset); QX_DATA_TRANSPORT=http reaches the server over HTTP on a loopback port
// (the service runs in a thread of the test process). The database is built once per test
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
    // The database as the server is given it: a SQLite path or "postgresql:CONNINFO".
    static const QString& serverDatabase();
    // Where the connection finds the demo database: in-process, or over HTTP.
    static ConnectionTarget serverTarget();
    static ConnectionTarget embeddedTarget(const QString& path);
    static bool overHttp();
    static bool onPostgreSQL();
    static Credentials demoUser();

protected:
    void SetUp() override;

    // A dataset of this connection on provider (no fields, no parameters), named name.
    std::unique_ptr<SClientDataSet> dataSet(const QString& provider, const QString& name);
    // A dataset on the free-query provider DtsPTemporal running sql.
    std::unique_ptr<SClientDataSet> freeQuery(const QString& sql, const QString& name = QStringLiteral("QryTemporal"));

    std::unique_ptr<SDCOMConnection> connection_;
};

// For the whole run: the HTTP service over the demo database when the tests go over HTTP; at
// the end, the PostgreSQL database dropped.
class ServerEnvironment : public ::testing::Environment {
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
