// Statements of the payroll schema. Column types are chosen so both backends hand QtSql the
// same kinds: SMALLINT / INTEGER codes, DOUBLE PRECISION amounts and identifications, CHAR(n)
// for fixed-width texts, VARCHAR(n) for the others, TIMESTAMP dates (stored by SQLite as
// "yyyy-MM-dd HH:mm:ss" text, which sorts and compares as dates do).
#include "server/Schema.h"

#include "platform/data/wire/AppServer.h"
#include "server/DbFault.h"
#include "server/DbLog.h"

#include <QSqlError>
#include <QSqlQuery>

namespace schema {
namespace {

constexpr qint64 kMigrationLock = 0x716e6d72;  // an advisory lock key of our own ("qnmr")

// %BLOB% becomes BLOB on SQLite and BYTEA on PostgreSQL.
const char* const kTables[] = {
    "CREATE TABLE IF NOT EXISTS gn_empre ("
    " cod_empr SMALLINT NOT NULL PRIMARY KEY, ini_empr CHAR(10) NOT NULL, nom_empr CHAR(80) NOT NULL,"
    " bmp_repo %BLOB%, nit_empr DOUBLE PRECISION NOT NULL, pai_empr SMALLINT)",
    "CREATE TABLE IF NOT EXISTS bi_emple ("
    " cod_empr SMALLINT NOT NULL, cod_empl DOUBLE PRECISION NOT NULL, nom_empl VARCHAR(25) NOT NULL,"
    " ape_empl VARCHAR(25) NOT NULL, cod_inte VARCHAR(6), tel_trab CHAR(20), dir_part CHAR(50),"
    " PRIMARY KEY (cod_empr, cod_empl))",
    "CREATE TABLE IF NOT EXISTS nm_mdeja ("
    " cod_empr SMALLINT NOT NULL, cod_mdej CHAR(5) NOT NULL, nom_mdej CHAR(40) NOT NULL,"
    " PRIMARY KEY (cod_empr, cod_mdej))",
    "CREATE TABLE IF NOT EXISTS nm_contr ("
    " cod_empr SMALLINT NOT NULL, cod_empl DOUBLE PRECISION NOT NULL, nro_cont VARCHAR(12) NOT NULL,"
    " ind_acti VARCHAR(1) NOT NULL, cod_tnom SMALLINT, cod_ccos SMALLINT, cod_cenp SMALLINT, cod_gpro SMALLINT,"
    " sue_basi DOUBLE PRECISION, con_fij1 DOUBLE PRECISION, con_fij2 DOUBLE PRECISION, con_fij3 DOUBLE PRECISION,"
    " cod_carg VARCHAR(6), cod_niv1 INTEGER, cod_niv2 INTEGER, cod_niv3 INTEGER, cod_niv4 INTEGER,"
    " cod_niv5 INTEGER, cod_niv6 INTEGER, cod_niv7 INTEGER, rmt_nive INTEGER, act_esta VARCHAR(1),"
    " act_usua VARCHAR(8), act_hora TIMESTAMP, fec_ingr TIMESTAMP, tip_rete CHAR(1), fec_deja TIMESTAMP,"
    " cod_mdej CHAR(5), sus_patr VARCHAR(1),"
    " PRIMARY KEY (cod_empr, cod_empl, nro_cont),"
    " FOREIGN KEY (cod_empr, cod_empl) REFERENCES bi_emple (cod_empr, cod_empl))",
    "CREATE TABLE IF NOT EXISTS nm_conce ("
    " cod_empr SMALLINT NOT NULL, cod_conc SMALLINT NOT NULL, nom_conc CHAR(40) NOT NULL, abr_conc CHAR(8) NOT NULL,"
    " PRIMARY KEY (cod_empr, cod_conc))",
    "CREATE TABLE IF NOT EXISTS nm_parco ("
    " cod_empr SMALLINT NOT NULL PRIMARY KEY, cod_suel SMALLINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS nm_tprot ("
    " cod_empr SMALLINT NOT NULL, cod_prot SMALLINT NOT NULL, nom_prot CHAR(40) NOT NULL, tip_prot CHAR(1) NOT NULL,"
    " PRIMARY KEY (cod_empr, cod_prot))",
    "CREATE TABLE IF NOT EXISTS nm_proto ("
    " cod_empr SMALLINT NOT NULL, cod_prot SMALLINT NOT NULL, cod_conc SMALLINT NOT NULL, ord_conc SMALLINT NOT NULL,"
    " PRIMARY KEY (cod_empr, cod_prot, cod_conc),"
    " FOREIGN KEY (cod_empr, cod_prot) REFERENCES nm_tprot (cod_empr, cod_prot),"
    " FOREIGN KEY (cod_empr, cod_conc) REFERENCES nm_conce (cod_empr, cod_conc))",
    "CREATE TABLE IF NOT EXISTS nm_bepro ("
    " cod_empr SMALLINT NOT NULL, cod_prov SMALLINT NOT NULL, nom_prov CHAR(40) NOT NULL, ind_prov CHAR(1) NOT NULL,"
    " PRIMARY KEY (cod_empr, cod_prov))",
    "CREATE TABLE IF NOT EXISTS nm_propa ("
    " cod_empr SMALLINT NOT NULL, cod_empl DOUBLE PRECISION NOT NULL, nro_cont VARCHAR(12) NOT NULL,"
    " cod_prov SMALLINT NOT NULL, fec_liqu TIMESTAMP NOT NULL, nit_bene DOUBLE PRECISION,"
    " bas_liqu DOUBLE PRECISION NOT NULL, val_liqu DOUBLE PRECISION NOT NULL, cod_ccos SMALLINT,"
    " PRIMARY KEY (cod_empr, cod_empl, nro_cont, cod_prov, fec_liqu))",
    "CREATE TABLE IF NOT EXISTS nm_baspr ("
    " cod_empr SMALLINT NOT NULL, cod_empl DOUBLE PRECISION NOT NULL, nro_cont VARCHAR(12) NOT NULL,"
    " cod_prov SMALLINT NOT NULL, fec_liqu TIMESTAMP NOT NULL, cod_conc SMALLINT NOT NULL,"
    " val_base DOUBLE PRECISION NOT NULL,"
    " PRIMARY KEY (cod_empr, cod_empl, nro_cont, cod_prov, fec_liqu, cod_conc))",
    "CREATE TABLE IF NOT EXISTS gn_ayuda ("
    " cod_prog VARCHAR(30) NOT NULL PRIMARY KEY, url_ayud VARCHAR(255) NOT NULL)",
    "CREATE TABLE IF NOT EXISTS gn_error ("
    " cod_erro INTEGER NOT NULL PRIMARY KEY, nom_erro VARCHAR(120) NOT NULL)",
    "CREATE TABLE IF NOT EXISTS sg_usuar ("
    " cod_usua VARCHAR(20) NOT NULL PRIMARY KEY, pwd_hash VARCHAR(255) NOT NULL, tip_usua VARCHAR(2) NOT NULL)",
    "CREATE TABLE IF NOT EXISTS qx_schema (version INTEGER NOT NULL)",
    // Sessions of the HTTP service (SessionStore): the SHA-256 of the token, never the token;
    // times in seconds since 1970.
    "CREATE TABLE IF NOT EXISTS qx_session ("
    " token_hash CHAR(64) NOT NULL PRIMARY KEY, cod_usua VARCHAR(20) NOT NULL,"
    " opened_at BIGINT NOT NULL, last_use BIGINT NOT NULL)",
};

// The per-row providers look contracts up by their whole key; the existence check goes by
// provision and date in any company.
const char* const kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS ix_nm_propa_prov_fecha ON nm_propa (cod_prov, fec_liqu)",
    "CREATE INDEX IF NOT EXISTS ix_nm_contr_empl ON nm_contr (cod_empr, cod_empl)",
    "CREATE INDEX IF NOT EXISTS ix_qx_session_last_use ON qx_session (last_use)",
};

void run(SqlConnection& c, const QString& sql)
{
    QSqlQuery q(c.db());
    if (q.exec(sql)) return;
    if (auto transient = transientFault(c.target(), QStringLiteral("la migración"), q.lastError())) throw *transient;
    throw AppServerError(AppServerErrorKind::Database,
                         QStringLiteral("No se pudo crear el esquema (%1): %2").arg(sql.left(60), q.lastError().text()));
}

QString quotedIdentifier(const QString& name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

bool roleExists(SqlConnection& c, const QString& role)
{
    QSqlQuery q(c.db());
    q.prepare(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"));
    q.addBindValue(role);
    return q.exec() && q.next();
}

// A statement of the reader's setup that needs more rights than the owner may have (owning the
// database, a superuser): run inside a savepoint, so a refusal leaves the migration going; the
// refusal goes to the log with what a database administrator should run instead.
bool tryRun(SqlConnection& c, const QString& sql)
{
    QSqlQuery q(c.db());
    q.exec(QStringLiteral("SAVEPOINT qx_reader_setup"));
    if (q.exec(sql)) {
        q.exec(QStringLiteral("RELEASE SAVEPOINT qx_reader_setup"));
        return true;
    }
    const QString why = q.lastError().databaseText();
    q.exec(QStringLiteral("ROLLBACK TO SAVEPOINT qx_reader_setup"));
    qCWarning(lcServerDb).noquote() << QStringLiteral("Rol lector: no se pudo ejecutar \"%1\" (%2); un administrador debe hacerlo")
                                           .arg(sql, why.trimmed());
    return false;
}

QStringList column(SqlConnection& c, const QString& sql)
{
    QSqlQuery q(c.db());
    QStringList values;
    if (q.exec(sql))
        while (q.next()) values << q.value(0).toString();
    return values;
}

// PostgreSQL: creates the reader role when it is missing and the owner may create roles (a
// role the administrator made, with its own password, is used as it is). Its transactions are
// read-only by default, on top of the READ ONLY transaction each free query runs in. Run
// outside the migration's transaction: another process may be creating the same role.
void ensureReaderRole(SqlConnection& c)
{
    const QString role = c.target().readerRole();
    if (roleExists(c, role)) return;
    QSqlQuery q(c.db());
    const QString r = quotedIdentifier(role);
    q.exec(QStringLiteral("CREATE ROLE %1 LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOINHERIT NOREPLICATION NOBYPASSRLS").arg(r));
    // On failure (no CREATEROLE, or a race lost to another process) the grants below are
    // skipped when the role is still missing, and free queries report that they cannot log in.
}

// Functions of the catalogue that reach other sessions (signals, advisory locks, other
// backends' activity and statistics), keep state past the transaction or change settings
// (set_config, large objects, transaction ids, messages written to the write-ahead log), read
// the server's files, run SQL text of their own (query_to_xml and kin), or read what the
// guarded views show (settings, locks, prepared transactions, replication slots), and those of
// dblink-like extensions wherever they are installed.
const char* const kGuardedFunctions =
    "SELECT p.oid::regprocedure FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace"
    " WHERE (n.nspname = 'pg_catalog' AND (p.proname IN ('pg_terminate_backend', 'pg_cancel_backend', 'pg_reload_conf',"
    " 'pg_rotate_logfile', 'set_config', 'pg_notify', 'pg_read_file', 'pg_read_binary_file', 'pg_stat_file',"
    " 'pg_export_snapshot', 'pg_import_system_collations', 'pg_current_logfile', 'loread', 'lowrite',"
    " 'pg_blocking_pids', 'pg_safe_snapshot_blocking_pids', 'pg_log_backend_memory_contexts', 'pg_promote',"
    " 'query_to_xml', 'query_to_xmlschema', 'query_to_xml_and_xmlschema', 'cursor_to_xml', 'cursor_to_xmlschema',"
    " 'table_to_xml', 'table_to_xmlschema', 'table_to_xml_and_xmlschema', 'schema_to_xml', 'schema_to_xmlschema',"
    " 'schema_to_xml_and_xmlschema', 'database_to_xml', 'database_to_xmlschema', 'database_to_xml_and_xmlschema',"
    " 'pg_logical_emit_message', 'txid_current', 'txid_current_if_assigned', 'pg_current_xact_id',"
    " 'pg_current_xact_id_if_assigned', 'pg_show_all_settings', 'pg_lock_status', 'pg_prepared_xact',"
    " 'pg_get_replication_slots')"
    " OR p.proname LIKE 'pg\\_%advisory%' OR p.proname LIKE 'lo\\_%' OR p.proname LIKE 'pg\\_ls\\_%'"
    " OR p.proname LIKE 'pg\\_stat\\_get\\_%' OR p.proname LIKE 'pg\\_stat\\_reset%'))"
    " OR p.proname LIKE 'dblink%' OR p.proname LIKE 'postgres\\_fdw%'";

// Catalogue views about roles, sessions, locks and settings.
const char* const kGuardedViews =
    "SELECT c.oid::regclass FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
    " WHERE n.nspname = 'pg_catalog' AND c.relkind IN ('r', 'v')"
    " AND (c.relname LIKE 'pg\\_stat%' OR c.relname IN ('pg_roles', 'pg_user', 'pg_group', 'pg_auth_members', 'pg_locks',"
    " 'pg_settings', 'pg_prepared_xacts', 'pg_db_role_setting', 'pg_file_settings', 'pg_hba_file_rules',"
    " 'pg_ident_file_mappings', 'pg_replication_slots', 'pg_replication_origin_status', 'pg_shmem_allocations',"
    " 'pg_backend_memory_contexts', 'pg_seclabels', 'pg_largeobject_metadata'))";

// PostgreSQL: the reader role may use the schema and read the payroll tables, nothing else.
// What the owner may do it does here; the rest needs a superuser (the test servers, or a
// deployment whose owner is one), and is logged otherwise (see README: the administrator's
// statements).
void grantReader(SqlConnection& c)
{
    QSqlQuery q(c.db());
    const QString role = c.target().readerRole();
    if (!roleExists(c, role)) return;
    q.exec(QStringLiteral("SELECT current_schema(), current_database(), current_user,"
                          " (SELECT rolsuper FROM pg_roles WHERE rolname = current_user)"));
    if (!q.next()) return;
    const QString schemaName = quotedIdentifier(q.value(0).toString());
    const QString database = quotedIdentifier(q.value(1).toString());
    const QString owner = quotedIdentifier(q.value(2).toString());
    const bool superuser = q.value(3).toBool();
    const QString r = quotedIdentifier(role);
    run(c, QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(schemaName, r));
    run(c, QStringLiteral("REVOKE ALL ON %1, qx_schema, qx_session FROM PUBLIC, %2").arg(QLatin1String(kUsersTable), r));
    run(c, QStringLiteral("GRANT SELECT ON %1 TO %2").arg(payrollTables().join(QStringLiteral(", ")), r));
    run(c, QStringLiteral("CREATE OR REPLACE FUNCTION %1(size integer, max_size integer) RETURNS boolean LANGUAGE plpgsql"
                          " AS $$ BEGIN IF size > max_size THEN RAISE EXCEPTION '%2' USING ERRCODE = '54000'; END IF;"
                          " RETURN true; END $$")
               .arg(QLatin1String(kRowGuard), QLatin1String(kRowTooLarge)));
    run(c, QStringLiteral("REVOKE ALL ON FUNCTION %1(integer, integer) FROM PUBLIC").arg(QLatin1String(kRowGuard)));
    run(c, QStringLiteral("GRANT EXECUTE ON FUNCTION %1(integer, integer) TO %2").arg(QLatin1String(kRowGuard), r));

    // No temporary tables and no new objects anywhere; the owner keeps its own rights.
    tryRun(c, QStringLiteral("REVOKE CREATE, TEMPORARY ON DATABASE %1 FROM PUBLIC, %2").arg(database, r));
    tryRun(c, QStringLiteral("GRANT CONNECT ON DATABASE %1 TO %2").arg(database, r));
    tryRun(c, QStringLiteral("REVOKE CREATE ON SCHEMA %1 FROM PUBLIC, %2").arg(schemaName, r));
    if (schemaName != QLatin1String("\"public\"")) tryRun(c, QStringLiteral("REVOKE CREATE ON SCHEMA public FROM PUBLIC, %1").arg(r));
    // Its names resolve in the payroll schema only (the catalogue comes first, as always), its
    // transactions are read-only and its statements bounded even outside the server's own.
    tryRun(c, QStringLiteral("ALTER ROLE %1 SET search_path = %2").arg(r, schemaName));
    tryRun(c, QStringLiteral("ALTER ROLE %1 SET default_transaction_read_only = on").arg(r));
    tryRun(c, QStringLiteral("ALTER ROLE %1 SET statement_timeout = '5min'").arg(r));
    tryRun(c, QStringLiteral("ALTER ROLE %1 SET temp_file_limit = '1GB'").arg(r));

    if (!superuser) {
        qCWarning(lcServerDb).noquote() << QStringLiteral(
            "Rol lector: el propietario no es superusuario; las funciones y vistas del catálogo que alcanzan otras sesiones"
            " siguen al alcance de PUBLIC hasta que un administrador ejecute lo que indica server/README.md");
        return;
    }
    for (const QString& f : column(c, QString::fromLatin1(kGuardedFunctions))) {
        tryRun(c, QStringLiteral("REVOKE EXECUTE ON FUNCTION %1 FROM PUBLIC").arg(f));
        tryRun(c, QStringLiteral("GRANT EXECUTE ON FUNCTION %1 TO %2").arg(f, owner));
    }
    for (const QString& v : column(c, QString::fromLatin1(kGuardedViews))) {
        tryRun(c, QStringLiteral("REVOKE SELECT ON %1 FROM PUBLIC").arg(v));
        tryRun(c, QStringLiteral("GRANT SELECT ON %1 TO %2").arg(v, owner));
    }
    tryRun(c, QStringLiteral("REVOKE USAGE ON SCHEMA information_schema FROM PUBLIC"));
    tryRun(c, QStringLiteral("GRANT USAGE ON SCHEMA information_schema TO %1").arg(owner));
}

}  // namespace

const QStringList& payrollTables()
{
    static const QStringList tables{
        QStringLiteral("gn_empre"), QStringLiteral("bi_emple"), QStringLiteral("nm_mdeja"), QStringLiteral("nm_contr"),
        QStringLiteral("nm_conce"), QStringLiteral("nm_parco"), QStringLiteral("nm_tprot"), QStringLiteral("nm_proto"),
        QStringLiteral("nm_bepro"), QStringLiteral("nm_propa"), QStringLiteral("nm_baspr"), QStringLiteral("gn_ayuda"),
        QStringLiteral("gn_error"),
    };
    return tables;
}

bool isCurrent(SqlConnection& connection)
{
    // Looks the table up first: on PostgreSQL a failed SELECT would abort the migration's
    // transaction this is called in. The catalog is read as a table, which sees what another
    // server committed while this one waited for the migration's lock (a cached name lookup
    // such as to_regclass may not).
    QSqlQuery q(connection.db());
    const QString exists = connection.backend() == Backend::PostgreSQL
                               ? QStringLiteral("SELECT 1 FROM pg_catalog.pg_tables"
                                                " WHERE schemaname = current_schema() AND tablename = 'qx_schema'")
                               : QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'qx_schema'");
    if (!q.exec(exists) || !q.next()) return false;
    return q.exec(QStringLiteral("SELECT version FROM qx_schema")) && q.next() && q.value(0).toInt() == kVersion;
}

namespace {

// The error of a transaction statement: SQLite's go through a query of their own (QtSql
// has no BEGIN IMMEDIATE), PostgreSQL's through the driver.
[[noreturn]] void transactionFailed(SqlConnection& c, const QSqlQuery& q, const char* what)
{
    const QSqlError error = c.backend() == Backend::SQLite ? q.lastError() : c.db().lastError();
    if (auto transient = transientFault(c.target(), QStringLiteral("la migración"), error)) throw *transient;
    throw AppServerError(AppServerErrorKind::Database,
                         QStringLiteral("No se pudo %1 la migración: %2").arg(QLatin1String(what), error.text()));
}

void begin(SqlConnection& c)
{
    // SQLite: take the write lock at once, so that servers starting together on an empty file
    // migrate one after the other and the later ones find the schema current.
    QSqlQuery q(c.db());
    if (!(c.backend() == Backend::SQLite ? q.exec(QStringLiteral("BEGIN IMMEDIATE")) : c.db().transaction()))
        transactionFailed(c, q, "iniciar");
}

void rollback(SqlConnection& c)
{
    if (c.backend() == Backend::SQLite)
        QSqlQuery(c.db()).exec(QStringLiteral("ROLLBACK"));
    else
        c.db().rollback();
}

void commit(SqlConnection& c)
{
    QSqlQuery q(c.db());
    if (!(c.backend() == Backend::SQLite ? q.exec(QStringLiteral("COMMIT")) : c.db().commit())) transactionFailed(c, q, "completar");
}

// The migration under its lock; with onlyIfOutdated, nothing happens when the schema was
// already current once the lock was taken (another server migrated it meanwhile).
bool migrateLocked(SqlConnection& connection, bool onlyIfOutdated)
{
    const bool pg = connection.backend() == Backend::PostgreSQL;
    if (pg) ensureReaderRole(connection);
    begin(connection);
    try {
        // Servers and tests starting together on one PostgreSQL database migrate one at a time
        // (concurrent CREATE TABLE IF NOT EXISTS can still collide there).
        if (pg) {
            run(connection, QStringLiteral("SET LOCAL client_min_messages = warning"));  // no "already exists" notices
            run(connection, QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kMigrationLock));
        }
        if (onlyIfOutdated && isCurrent(connection)) {
            commit(connection);
            return false;
        }
        for (const char* t : kTables)
            run(connection, QString::fromLatin1(t).replace(QLatin1String("%BLOB%"), pg ? QLatin1String("BYTEA") : QLatin1String("BLOB")));
        for (const char* i : kIndexes) run(connection, QString::fromLatin1(i));
        QSqlQuery q(connection.db());
        q.exec(QStringLiteral("SELECT count(*) FROM qx_schema"));
        if (q.next() && q.value(0).toInt() == 0)
            run(connection, QStringLiteral("INSERT INTO qx_schema (version) VALUES (%1)").arg(kVersion));
        else
            run(connection, QStringLiteral("UPDATE qx_schema SET version = %1 WHERE version < %1").arg(kVersion));
        if (pg) grantReader(connection);
    } catch (...) {
        rollback(connection);
        throw;
    }
    commit(connection);
    qCInfo(lcServerDb, "esquema de %s en la versión %d", qUtf8Printable(connection.target().describe()), kVersion);
    return true;
}

}  // namespace

void migrate(SqlConnection& connection)
{
    migrateLocked(connection, false);
}

bool migrateIfOutdated(SqlConnection& connection)
{
    return !isCurrent(connection) && migrateLocked(connection, true);
}

}  // namespace schema
