// Opening databases: PostgreSQL URIs keep their host, port and parameters, and connecting gives
// up after connect_timeout; a database that cannot be reached is "no está disponible" to the
// client with the details left to the log; an empty file or one that is not a SQLite database
// is refused unless asked to create it; opening a SQLite file leaves the locks of the
// process's other connections to it in place.
#include "tests/server/ServerFixture.h"

#include "server/LocalAppServer.h"

#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTcpServer>
#include <sys/stat.h>

namespace {

TEST(DatabaseTargetTest, PostgresUrisBecomeConnectionKeywords)
{
    for (const char* scheme : {"postgresql", "postgres"}) {
        SCOPED_TRACE(scheme);
        const DatabaseTarget t = DatabaseTarget::parse(
            QStringLiteral("%1://jefe:s%C3%A9creto@db.example:6543/nomina?sslmode=disable&connect_timeout=3").arg(scheme));
        ASSERT_EQ(int(t.backend), int(Backend::PostgreSQL));
        EXPECT_EQ(t.option("host"), "db.example");
        EXPECT_EQ(t.option("port"), "6543");
        EXPECT_EQ(t.option("user"), "jefe");
        EXPECT_EQ(t.option("dbname"), "nomina");
        EXPECT_EQ(t.option("sslmode"), "disable");
        EXPECT_EQ(t.option("connect_timeout"), "3");
        EXPECT_EQ(t.option("password"), QStringLiteral("s\u00e9creto"));
        EXPECT_EQ(t.readerRole(), "jefe_ro");
        EXPECT_FALSE(t.describe().contains(QStringLiteral("creto"))) << t.describe().toStdString();
        EXPECT_TRUE(t.describe().contains(QStringLiteral("host=db.example"))) << t.describe().toStdString();
    }
    const DatabaseTarget kv = DatabaseTarget::parse(QStringLiteral("host=h port=1 dbname='a b' password='x y'"));
    EXPECT_EQ(kv.option("dbname"), "a b");
    EXPECT_FALSE(kv.describe().contains(QStringLiteral("x y")));
    EXPECT_EQ(int(DatabaseTarget::parse(QStringLiteral("/tmp/nomina.db")).backend), int(Backend::SQLite));
}

// Opening a connection to a host that does not answer gives up after a few seconds, not the
// system's TCP timeout, unless the connection string says otherwise.
TEST(DatabaseTargetTest, ConnectionsGiveUpConnectingSoonUnlessTheStringSaysOtherwise)
{
    const struct {
        const char* text;
        const char* timeout;
    } cases[] = {
        {"host=db.example dbname=nomina", "5"},
        {"host=db.example dbname=nomina connect_timeout=2", "2"},
        {"postgresql://jefe@db.example/nomina?connect_timeout=30", "30"},
    };
    for (const auto& c : cases) {
        const DatabaseTarget t = DatabaseTarget::parse(QString::fromLatin1(c.text));
        for (ConnectionRole role : {ConnectionRole::Owner, ConnectionRole::Reader}) {
            const DatabaseTarget opened{Backend::PostgreSQL, t.conninfo(role)};
            EXPECT_EQ(opened.option(QStringLiteral("connect_timeout")), QLatin1String(c.timeout)) << c.text;
        }
    }
}

TEST(DatabaseTargetTest, AUriReachesTheServerItNames)
{
    if (!TestDatabase::available(Backend::PostgreSQL)) GTEST_SKIP() << "QX_PG_CONN is not set";
    TestDatabase db(Backend::PostgreSQL);
    const DatabaseTarget t = DatabaseTarget::parse(db.target());
    const QString uri = QStringLiteral("postgresql://%1@%2:%3/%4?application_name=prueba")
                            .arg(t.option("user"), t.option("host"), t.option("port"), t.option("dbname"));
    LocalAppServer server(uri);
    EXPECT_EQ(server.getRecords({kTestUser, kTestPassword}, "DtsPNmParco", {}, {integerParam("codempr", 1)}).rows.size(), 1);
}

TEST(DatabaseTargetTest, ADatabaseThatIsDownIsUnavailableWithoutItsDetails)
{
    QTcpServer probe;  // a port nobody listens on once the probe lets it go
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const int port = probe.serverPort();
    probe.close();
    const QString conninfo = QStringLiteral("host=127.0.0.1 port=%1 user=jefe dbname=nomina password=s3creto connect_timeout=2").arg(port);
    for (const QString& text : {conninfo, QStringLiteral("postgresql://jefe:s3creto@127.0.0.1:%1/nomina").arg(port)}) {
        try {
            LocalAppServer server(text);
            ADD_FAILURE() << "opened a database nobody serves";
        } catch (const AppServerError& e) {
            EXPECT_EQ(int(e.kind), int(AppServerErrorKind::Unavailable));
            EXPECT_EQ(e.Message, QString::fromUtf8(kDatabaseUnavailable));
        }
    }
}

TEST(DatabaseTargetTest, EmptyAndForeignFilesAreRefusedUnlessCreating)
{
    QTemporaryDir dir;
    const QString empty = dir.filePath("vacia.db"), foreign = dir.filePath("notas.db");
    QFile(empty).open(QIODevice::WriteOnly);
    {
        QFile f(foreign);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("nombre;valor\nuno;1\n");
    }
    struct Case {
        const char* why;
        QString path;
        bool create;
        const char* refusal;  // nullptr: opens
    };
    const Case cases[] = {
        {"missing", dir.filePath("nueva.db"), false, "no está disponible"},
        {"empty", empty, false, "está vacío"},
        {"not a database", foreign, false, "no es una base de datos SQLite"},
        {"not a database, creating", foreign, true, "no es una base de datos SQLite"},
        {"empty, creating", empty, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        LocalServerOptions options;
        options.createIfMissing = c.create;
        try {
            LocalAppServer server(c.path, options);
            EXPECT_EQ(c.refusal, nullptr) << "opened";
        } catch (const AppServerError& e) {
            ASSERT_NE(c.refusal, nullptr) << e.Message.toStdString();
            EXPECT_EQ(int(e.kind), int(AppServerErrorKind::Unavailable));
            EXPECT_TRUE(e.Message.contains(QString::fromUtf8(c.refusal))) << e.Message.toStdString();
        }
    }
    QFile f(foreign);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("nombre;valor\nuno;1\n"));  // left as it was
    EXPECT_GT(QFileInfo(empty).size(), 0);                         // the created schema
}

// A new connection reads the file through SQLite only: a handle of its own, once closed, would
// drop the POSIX locks of the connections already open in this process, and the next process
// to close the file (here the sqlite3 shell) would take itself for the last user and delete
// the write-ahead log they still use.
TEST(DatabaseTargetTest, OpeningAConnectionKeepsTheLocksOfThoseAlreadyOpen)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("compartida.db");
    const QByteArray wal = QFile::encodeName(path + "-wal");
    SqlConnection first({Backend::SQLite, path}, ConnectionRole::Owner, true);
    ASSERT_TRUE(QSqlQuery(first.db()).exec("CREATE TABLE t (x INTEGER)"));
    struct stat before {};
    ASSERT_EQ(::stat(wal.constData(), &before), 0) << "not in write-ahead-log mode";

    for (const ConnectionRole role : {ConnectionRole::Owner, ConnectionRole::Reader}) {
        SqlConnection second({Backend::SQLite, path}, role);
        ASSERT_EQ(QProcess::execute("sqlite3", {path, "SELECT count(*) FROM t;"}), 0);
        struct stat after {};
        ASSERT_EQ(::stat(wal.constData(), &after), 0) << "the shell removed the log of open connections";
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
    EXPECT_TRUE(QSqlQuery(first.db()).exec("INSERT INTO t VALUES (1)"));
}

}  // namespace
