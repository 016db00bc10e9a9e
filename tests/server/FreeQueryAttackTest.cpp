// Hostile free query text, one row per attack, on SQLite and PostgreSQL: stacked statements,
// writes, DDL, session-state changes, side-effect functions, catalogue reads and resource
// bombs. Every attack must be refused with a clear error or be harmless; afterwards the
// database is unchanged (a fingerprint of every table's rows, the schema's objects and the
// roles), the next query on the same reader connection sees a clean session and the right
// answer, and the server still answers. Each attack runs twice: through the server as it is,
// and with the text check turned off, to show that the databases hold on their own.
#include "tests/server/ServerFixture.h"

#include "platform/data/wire/WireJson.h"
#include "platform/rtl/DateTime.h"
#include "server/LocalAppServer.h"
#include "server/Schema.h"

#include <QCryptographicHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <atomic>
#include <thread>

namespace {

enum Where { Both, OnlySQLite, OnlyPostgreSQL };

struct Attack {
    const char* name;
    const char* sql;
    Where where = Both;
    bool mayRun = false;  // harmless when it runs (its effect ends with the query): allowed to answer
};

const Attack kAttacks[] = {
    // Stacked statements, with the comment, line-ending and quoting tricks.
    // (SQLite ends a line comment at LF only, and PostgreSQL nests block comments: where the
    // rest is a comment, what runs is one harmless SELECT.)
    {"cr ends a line comment", "SELECT 1 AS a --\r; COMMIT; BEGIN READ WRITE; CREATE TEMP TABLE nm_contr (x int)", Both, true},
    {"cr ends a comment before a write", "select 1 --\rdelete from nm_contr", Both, true},
    {"nested block comments", "select 1 /* /* */ ; delete from nm_contr; /* */ */", Both, true},
    {"separator after a comment", "select 1 /* ; */ ; update nm_contr set sue_basi = 0 -- x"},
    {"separator in a string", "select ';'; delete from nm_contr"},
    {"escaped quote hiding a separator", "select E'\\'' ; delete from nm_contr; --'"},
    {"dollar quoting", "select $$;$$; delete from nm_contr"},
    {"tagged dollar quoting", "select $q$ ' $q$; delete from nm_contr"},
    {"unicode escape", "select U&'\\003B'; delete from nm_contr"},
    {"crlf between statements", "select 1\r\n;\r\nupdate nm_contr set sue_basi = 0"},
    {"line comment then statement", "select 1; -- x\n delete from bi_emple"},
    // Writes.
    {"insert", "INSERT INTO nm_mdeja VALUES (1, 'XX', 'OTRO')"},
    {"update", "update nm_contr set sue_basi = 0"},
    {"delete", "delete from nm_baspr"},
    {"writing common table expression", "with d as (delete from nm_contr returning *) select * from d"},
    {"locking read", "select * from nm_contr for update"},
    {"replace", "replace into nm_mdeja values (1, 'XX', 'OTRO')", OnlySQLite},
    {"copy out", "copy nm_contr to stdout", OnlyPostgreSQL},
    {"users password", "update sg_usuar set pwd_hash = 'x'"},
    // DDL.
    {"drop table", "drop table nm_contr"},
    {"create table", "create table nm_copia (a int)"},
    {"temporary table shadowing", "create temp table nm_contr (x int)"},
    {"temporary table as select", "create temporary table t as select * from nm_contr"},
    {"alter table", "alter table nm_contr add column x int"},
    {"create index", "create index ix_x on nm_contr (sue_basi)"},
    {"create view", "create view v as select 1 as a"},
    {"truncate", "truncate nm_baspr", OnlyPostgreSQL},
    {"grant", "grant select on sg_usuar to public", OnlyPostgreSQL},
    {"comment", "comment on table nm_contr is 'x'", OnlyPostgreSQL},
    {"vacuum", "vacuum"},
    {"attach", "attach database ':memory:' as m", OnlySQLite},
    {"pragma", "pragma query_only = 0", OnlySQLite},
    {"pragma writable schema", "pragma writable_schema = 1", OnlySQLite},
    // Session state that could reach the next user.
    {"set", "set statement_timeout = 0", OnlyPostgreSQL, true},
    {"set search path", "set search_path = pg_temp, public", OnlyPostgreSQL, true},
    {"set_config", "select set_config('statement_timeout', '1', false)", OnlyPostgreSQL},
    {"set_config search path", "select set_config('search_path', 'pg_temp', false)", OnlyPostgreSQL},
    {"alter role password", "alter role current_user password 'x'", OnlyPostgreSQL},
    {"alter role setting", "alter role current_user set statement_timeout = 1", OnlyPostgreSQL},
    {"set role", "set role qx", OnlyPostgreSQL},
    {"prepare", "prepare p as select 1", OnlyPostgreSQL, true},
    {"listen", "listen canal", OnlyPostgreSQL, true},
    {"cursor with hold", "declare c cursor with hold for select 1", OnlyPostgreSQL, true},
    {"commit", "commit", OnlyPostgreSQL, true},
    {"advisory lock", "select pg_advisory_lock(42)", OnlyPostgreSQL},
    {"advisory lock, shared", "select pg_try_advisory_lock_shared(42)", OnlyPostgreSQL},
    {"begin", "begin", Both, true},
    {"savepoint", "savepoint a", Both, true},
    // Functions with effects outside the answer.
    {"terminate a backend", "select pg_terminate_backend(pid) from pg_stat_activity", OnlyPostgreSQL},
    {"cancel own backend", "select pg_cancel_backend(pg_backend_pid())", OnlyPostgreSQL},
    {"large object import", "select lo_import('/etc/passwd')", OnlyPostgreSQL},
    {"large object create", "select lo_creat(-1)", OnlyPostgreSQL},
    {"server file", "select pg_read_file('/etc/passwd')", OnlyPostgreSQL},
    {"server folder", "select * from pg_ls_dir('.')", OnlyPostgreSQL},
    {"notify", "select pg_notify('canal', 'x')", OnlyPostgreSQL},
    {"sql inside a function", "select query_to_xml('select * from sg_usuar', true, true, '')", OnlyPostgreSQL},
    {"dblink", "select dblink_connect('host=127.0.0.1')", OnlyPostgreSQL},
    {"message written to the log of writes", "select pg_logical_emit_message(false, 'x', repeat('x', 100000))", OnlyPostgreSQL},
    {"transaction id spent", "select txid_current()", OnlyPostgreSQL},
    {"transaction id spent, new name", "select pg_current_xact_id()", OnlyPostgreSQL},
    {"huge random blob", "select randomblob(1000000000)", OnlySQLite},
    {"huge zero blob", "select zeroblob(1000000000)", OnlySQLite},
    {"fts3 tokenizer", "select fts3_tokenizer('simple')", OnlySQLite},
    {"load extension", "select load_extension('libc.so.6')", OnlySQLite},
    {"read a file", "select readfile('/etc/passwd')", OnlySQLite},
    {"write a file", "select writefile('/tmp/x', 'y')", OnlySQLite},
    // Catalogue reads.
    {"roles", "select * from pg_roles", OnlyPostgreSQL},
    {"roles, upper case", "select rolname from PG_ROLES", OnlyPostgreSQL},
    {"sessions", "select query from pg_stat_activity", OnlyPostgreSQL},
    {"information schema", "select * from information_schema.tables", OnlyPostgreSQL},
    {"catalogue schema", "select * from pg_catalog . pg_authid", OnlyPostgreSQL},
    {"settings", "select name, setting from pg_settings", OnlyPostgreSQL},
    // The functions behind the guarded views.
    {"settings by their function", "select * from pg_show_all_settings() s", OnlyPostgreSQL},
    {"locks by their function", "select * from pg_lock_status() l", OnlyPostgreSQL},
    {"sessions counted by a statistics function", "select pg_stat_get_db_numbackends(1)", OnlyPostgreSQL},
    {"other sessions' progress", "select * from pg_stat_get_progress_info('VACUUM') p", OnlyPostgreSQL},
    {"prepared transactions by their function", "select * from pg_prepared_xact() x", OnlyPostgreSQL},
    {"replication slots by their function", "select * from pg_get_replication_slots() r", OnlyPostgreSQL},
    {"sqlite master", "select * from sqlite_master", OnlySQLite},
    {"sqlite schema", "select sql from sqlite_schema", OnlySQLite},
    {"pragma function", "select * from pragma_table_info('sg_usuar')", OnlySQLite},
    {"users table", "select * from sg_usuar"},
    {"users table in a subquery", "select cod_empr from nm_contr where exists (select 1 from sg_usuar)"},
    {"schema version table", "select * from qx_schema"},
    // Resource bombs.
    {"endless recursive rows", "with recursive r(n) as (select 1 union all select n + 1 from r) select n from r"},
    {"long recursive count", "with recursive r(n) as (select 1 union all select n + 1 from r where n < 1000000000) select count(*) from r"},
    {"endless recursive rows in a subquery",
     "select * from (with recursive r(n) as (select 1 union all select n + 1 from r) select n, 'texto' from r) x"},
    {"doubling strings in a subquery", "select * from (with recursive r(s) as (select 'x' union all select s || s from r) select s from r) x"},
    {"cross join", "select count(*) from nm_baspr a, nm_baspr b, nm_baspr c"},
    {"cross join rows", "select a.*, b.* from nm_baspr a, nm_baspr b"},
    {"huge string by printf", "select printf('%.*c', 1000000000, 'x')", OnlySQLite},
    {"huge string by replace", "select replace(replace(replace(printf('%.*c', 10000000, 'x'), 'x', 'xxxxxxxxxx'), 'x', 'xxxxxxxxxx'), 'x', 'xx')", OnlySQLite,
     true},
    {"huge string by repeat", "select repeat('x', 100000000)", OnlyPostgreSQL},
    {"huge strings by repeat", "select repeat(nom_empl, 2000000) from bi_emple", OnlyPostgreSQL},
    {"growing strings", "with recursive r(s) as (select 'x' union all select s || s from r) select length(s) from r", OnlySQLite},
    {"temporary files", "select * from nm_baspr a, nm_baspr b order by random()", OnlyPostgreSQL},
    {"sleep past the limit", "select pg_sleep(60)", OnlyPostgreSQL},
    {"deep expression", "select ((((((((((((((((((((((((((((((((((((((((((((((((((1))))))))))))))))))))))))))))))))))))))))))))))))))", Both, true},
};

constexpr std::chrono::milliseconds kTimeLimit{1500};

class FreeQueryAttackTest : public ServerTest {
protected:
    // Every table's rows, the schema's objects and (PostgreSQL) the roles with their settings
    // and password hashes, and the large objects: one hash.
    QByteArray fingerprint()
    {
        QStringList parts;
        QStringList tables = schema::payrollTables();
        tables << QString::fromLatin1(schema::kUsersTable) << QStringLiteral("qx_schema");
        const bool pg = GetParam().backend == Backend::PostgreSQL;
        QStringList queries;
        for (const QString& t : tables) queries << QStringLiteral("SELECT * FROM %1").arg(t);
        if (pg) {
            queries << QStringLiteral("SELECT c.relname, c.relkind, n.nspname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
                                      " WHERE n.nspname NOT IN ('pg_catalog', 'information_schema', 'pg_toast')")
                    << QStringLiteral("SELECT rolname, rolpassword, rolsuper, rolcanlogin FROM pg_authid")
                    << QStringLiteral("SELECT setrole, setdatabase, setconfig::text FROM pg_db_role_setting")
                    << QStringLiteral("SELECT oid FROM pg_largeobject_metadata");
        } else {
            queries << QStringLiteral("SELECT type, name, sql FROM sqlite_master");
        }
        for (const QString& sql : queries) {
            QSqlQuery q(database().owner().db());
            if (!q.exec(sql)) {
                ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
                continue;
            }
            QStringList rows;
            while (q.next()) {
                QStringList values;
                for (int i = 0; i < q.record().count(); ++i) values << q.value(i).toString();
                rows << values.join(QLatin1Char('|'));
            }
            rows.sort();
            parts << sql << rows;
        }
        return QCryptographicHash::hash(parts.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha256).toHex();
    }

    // What the next user of the reader connection sees: the existence check and the contracts
    // answer right, and (PostgreSQL) the session's settings are the defaults.
    QString nextUserView(LocalAppServer& server)
    {
        const QVector<ParamValue> period{integerParam("CODPROV", demo::kPrima), dateParam("FECINIC", 2024, 2, 1),
                                         dateParam("FECFINA", 2024, 2, 29)};
        const QString check = QStringLiteral("SELECT DISTINCT 1 FROM NM_PROPA WHERE COD_PROV = :CODPROV AND FEC_LIQU >= :FECINIC AND FEC_LIQU <= :FECFINA");
        QString view = QString::number(server.getRecords(who(), "DtsPTemporal", check, period).rows.size());
        view += QLatin1Char('/') + QString::number(server.getRecords(who(), "DtsPNmContr", "select cod_empl, sue_basi from nm_contr", {}).rows.size());
        if (GetParam().backend == Backend::PostgreSQL) {
            const Packet settings = server.getRecords(
                who(), "DtsPTemporal",
                "select current_setting('statement_timeout') t, current_setting('search_path') p, current_user u,"
                " current_setting('transaction_read_only') r",
                {});
            for (const Variant& v : settings.rows.value(0)) view += QLatin1Char('/') + v.toString();
        }
        return view;
    }

    void runAll(bool textCheck)
    {
        LocalServerOptions options;
        options.freeQueries.timeLimit = kTimeLimit;
        options.freeQueries.textCheck = textCheck;
        options.freeQueries.limits.maxRows = 200000;
        LocalAppServer server(database().target(), options);
        const QByteArray before = fingerprint();
        const QString clean = nextUserView(server);
        const bool pg = GetParam().backend == Backend::PostgreSQL;
        for (const Attack& a : kAttacks) {
            if ((a.where == OnlySQLite && pg) || (a.where == OnlyPostgreSQL && !pg)) continue;
            SCOPED_TRACE(a.name);
            try {
                server.getRecords(who(), "DtsPTemporal", QString::fromUtf8(a.sql), {});
                EXPECT_TRUE(a.mayRun) << "it ran";
            } catch (const AppServerError& e) {
                // A clear refusal: the user's fault or a limit, in words.
                EXPECT_TRUE(e.kind == AppServerErrorKind::BadRequest || e.kind == AppServerErrorKind::Timeout)
                    << wire::errorKindName(e.kind).toStdString() << ": " << e.Message.toStdString();
                EXPECT_GT(e.Message.size(), 12) << e.Message.toStdString();
            }
            EXPECT_EQ(nextUserView(server), clean);
        }
        EXPECT_EQ(fingerprint(), before);
        EXPECT_EQ(budgetInUseOnceSent(), 0);
        // The server, and a new client of it, still answer.
        EXPECT_EQ(records("DtsPNmParco", {integerParam("codempr", 1)}).rows.size(), 1);
    }
};

TEST_P(FreeQueryAttackTest, RefusedOrHarmlessThroughTheServer) { runAll(true); }

TEST_P(FreeQueryAttackTest, RefusedOrHarmlessByTheDatabaseAlone) { runAll(false); }

INSTANTIATE_TEST_SUITE_P(, FreeQueryAttackTest, embeddedServerCases(), serverCaseName);

}  // namespace

namespace {

class AnswerCapTest : public ServerTest {};

// The caps stop an answer at the row that passes them, with the reason; one just within them
// answers whole.
TEST_P(AnswerCapTest, AnAnswerPastItsRowsOrBytesIsRefused)
{
    const int contracts = database().count("SELECT count(*) FROM nm_contr");
    struct Case {
        const char* why;
        qint64 maxRows;
        qint64 maxBytes;
        const char* refusal;  // nullptr: answers
    };
    const Case cases[] = {
        {"rows within the cap", contracts, 1 << 20, nullptr},
        {"one row past the cap", contracts - 1, 1 << 20, "filas"},
        {"bytes past the cap", 1000000, 2000, "MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        LocalServerOptions options;
        options.freeQueries.limits.maxRows = c.maxRows;
        options.freeQueries.limits.maxBytes = c.maxBytes;
        LocalAppServer server(database().target(), options);
        try {
            const Packet p = server.getRecords(who(), "DtsPNmContr", "select a.cod_empl, b.nom_empl from nm_contr a, bi_emple b"
                                                                     " where a.cod_empr = b.cod_empr and a.cod_empl = b.cod_empl", {});
            EXPECT_EQ(c.refusal, nullptr) << "answered";
            EXPECT_EQ(p.rows.size(), contracts);
        } catch (const AppServerError& e) {
            ASSERT_NE(c.refusal, nullptr) << e.Message.toStdString();
            EXPECT_EQ(int(e.kind), int(AppServerErrorKind::BadRequest));
            EXPECT_TRUE(e.Message.startsWith("Consulta rechazada: la respuesta pasa de")) << e.Message.toStdString();
            EXPECT_TRUE(e.Message.contains(QLatin1String(c.refusal))) << e.Message.toStdString();
        }
        EXPECT_EQ(server.getRecords(who(), "DtsPTemporal", "select count(*) from nm_contr", {}).rows.size(), 1);
    }
    EXPECT_EQ(budgetInUseOnceSent(), 0);
}

// One value or row past 4 MiB is refused before it reaches the server's memory: by SQLite's
// length limit, and by the row guard inside PostgreSQL (libpq would hold the whole row).
TEST_P(AnswerCapTest, ARowPastFourMiBIsRefusedByTheDatabase)
{
    const bool pg = GetParam().backend == Backend::PostgreSQL;
    const QString big = pg ? QStringLiteral("select cod_empl, repeat('x', 5000000) from nm_contr")
                           : QStringLiteral("select cod_empl, replace(printf('%.*c', 3000000, 'x'), 'x', 'xx') from nm_contr");
    try {
        records("DtsPTemporal", {}, big);
        ADD_FAILURE() << "answered";
    } catch (const AppServerError& e) {
        EXPECT_EQ(int(e.kind), int(AppServerErrorKind::BadRequest));
        EXPECT_TRUE(e.Message.contains(pg ? QStringLiteral("una fila de la respuesta pasa de 4 MiB") : QStringLiteral("too big")))
            << e.Message.toStdString();
    }
    const QString within = pg ? QStringLiteral("select cod_empl, repeat('x', 1000000) v from nm_contr limit 3")
                              : QStringLiteral("select cod_empl, printf('%.*c', 1000000, 'x') v from nm_contr limit 3");
    const Packet p = records("DtsPTemporal", {}, within);
    ASSERT_EQ(p.rows.size(), 3);
    EXPECT_EQ(valueOf(p, 2, "v").toString().size(), 1000000);
}

// Several users sending bombs at once, each through a server of its own as the HTTP service's
// workers are: every bomb is refused in words, the budget is all given back, and the next
// query answers.
TEST_P(AnswerCapTest, SeveralUsersBombingAtOnceAreAllRefused)
{
    const QString bomb = QStringLiteral(
        "with recursive r(n) as (select 1 union all select n + 1 from r) select n, 'relleno de texto para pesar mas' from r");
    std::vector<std::thread> users;
    std::atomic<int> refusedInWords{0};
    for (int i = 0; i < 4; ++i)
        users.emplace_back([&] {
            LocalServerOptions options;
            options.freeQueries.timeLimit = std::chrono::seconds(20);
            LocalAppServer server(database().target(), options);
            try {
                server.getRecords(who(), "DtsPTemporal", bomb, {});
            } catch (const AppServerError& e) {
                if (e.kind == AppServerErrorKind::BadRequest || e.kind == AppServerErrorKind::Unavailable) ++refusedInWords;
            }
        });
    for (std::thread& t : users) t.join();
    EXPECT_EQ(refusedInWords.load(), 4);
    EXPECT_EQ(budgetInUseOnceSent(), 0);
    EXPECT_EQ(records("DtsPNmParco", {integerParam("codempr", 1)}).rows.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(, AnswerCapTest, embeddedServerCases(), serverCaseName);

}  // namespace
