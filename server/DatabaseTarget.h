// Where the application server keeps its data: a SQLite file or a PostgreSQL database, told
// apart by the text the host or the command line gives. Also opens uniquely named QtSql
// connections to it, one for the server's own queries (owner) and one read-only connection for
// free query text (reader). Used by LocalAppServer, the migration, the demo builder and tests.
#pragma once

#include <QSqlDatabase>
#include <QString>

enum class Backend { SQLite, PostgreSQL };
enum class ConnectionRole { Owner, Reader };

struct DatabaseTarget {
    Backend backend = Backend::SQLite;
    QString location;  // SQLite: file path; PostgreSQL: libpq connection string or URI

    // "sqlite:PATH" or a plain path is SQLite; "postgresql:CONNINFO", a postgres:// or
    // postgresql:// URI, or a key=value connection string ("host=... dbname=...") is PostgreSQL.
    static DatabaseTarget parse(const QString& text);

    // For messages: the path, or the connection string without any password.
    QString describe() const;
    // PostgreSQL: the value of one connection keyword (empty when not set).
    QString option(const QString& key) const;
    // The role the reader connection logs in as on PostgreSQL: QX_PG_READONLY_USER, or the
    // connection's user followed by "_ro" ("quorix_ro" when the string names no user).
    QString readerRole() const;
    // PostgreSQL: the connection string of a role's login (the reader's with its own user and
    // QX_PG_READONLY_PASSWORD). Holds a password: never log it.
    QString conninfo(ConnectionRole role) const;
};


// A value for a libpq connection string: quoted, with quotes and backslashes escaped.
QString conninfoQuoted(QString value);

// What the client hears when a database cannot be reached or opened; the details (host, port,
// user, database, the driver's reason) go to the server's log only.
inline constexpr const char* kDatabaseUnavailable = "La base de datos no está disponible";
// Logs the details and raises AppServerError(Unavailable) with kDatabaseUnavailable.
[[noreturn]] void throwUnavailable(const QString& details);

// A QSqlDatabase connection with a name of its own, closed and removed on destruction. Must be
// used and destroyed on the thread that created it.
class SqlConnection {
public:
    // Opens the connection or raises AppServerError(Unavailable). A SQLite file must exist and
    // hold a database unless createIfMissing (owner only: a missing or empty file becomes a new
    // database); a file that is not a SQLite database is always refused. SQLite connections
    // wait up to 5 s for a busy file; the owner puts the file in write-ahead-log mode, and the
    // reader opens it read-only with query_only set. The file is only ever opened through
    // SQLite, so several processes may share it.
    SqlConnection(const DatabaseTarget& target, ConnectionRole role, bool createIfMissing = false);
    ~SqlConnection();
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    QSqlDatabase& db() { return db_; }
    const DatabaseTarget& target() const { return target_; }
    Backend backend() const { return target_.backend; }
    // Closes and opens again (after the server dropped the connection).
    void reopen();

private:
    void open();
    void drop();  // closes and unregisters the connection

    DatabaseTarget target_;
    ConnectionRole role_;
    bool createIfMissing_;
    QString name_;
    QSqlDatabase db_;
};
