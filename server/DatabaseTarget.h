// Where the application server keeps its data: a SQLite file or a PostgreSQL database, told
// apart by the text the host or the command line gives. Also opens uniquely named QtSql
// connections to it, one for the server's own queries (owner) and one read-only connection for
// free query text (reader). Used by LocalAppServer, the migration, the demo builder and tests.
#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <exception>
#include <map>

enum class Backend { SQLite, PostgreSQL };
enum class ConnectionRole { Owner, Reader };

// How long opening a PostgreSQL connection may take when the string sets no connect_timeout.
inline constexpr int kConnectTimeoutSeconds = 5;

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
    // QX_PG_READONLY_PASSWORD), with a connect_timeout of kConnectTimeoutSeconds unless the
    // string sets one. Holds a password: never log it.
    QString conninfo(ConnectionRole role) const;
};


// A value for a libpq connection string: quoted, with quotes and backslashes escaped.
QString conninfoQuoted(QString value);

// What the client hears when a database cannot be reached or opened; the details (host, port,
// user, database, the driver's reason) go to the server's log only.
inline constexpr const char* kDatabaseUnavailable = "La base de datos no está disponible";
// Logs the details and raises AppServerError(Unavailable) with kDatabaseUnavailable.
[[noreturn]] void throwUnavailable(const QString& details);

// A QSqlDatabase connection with a name of its own, closed and removed on destruction, and the
// statements prepared on it (implemented in SqlConnection.cpp). Must be used and destroyed on
// the thread that created it.
// A PostgreSQL connection the database dropped (a restart, pg_terminate_backend, an outage) is
// seen as lost without a round trip (libpq's own state) and opened again by reopenIfLost, or by
// repeatable before an operation; the prepared statements are released before the old
// connection closes and prepared again on the new one. A SQLite connection is lost when its
// file was removed or replaced (one stat of the path): it is opened again on the file that
// stands there, or refused while there is none.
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

    // The statement for sql, prepared (forward-only) at its first use and kept until the
    // connection closes or is opened again. The reference stays valid until then; a caller
    // finishes the query when done with it. Raises fail(what, ...) when it cannot be prepared.
    QSqlQuery& prepared(const QString& sql, const QString& what);

    // Raises the failure of a statement about what as the server's error: Unavailable with
    // kDatabaseUnavailable when the connection is lost (the details go to the log), Unavailable
    // when the database is locked by another writer or its disk is full (DbFault.h), Database
    // otherwise (with the driver's text).
    [[noreturn]] void fail(const QString& what, const QSqlError& error);

    // PostgreSQL: the connection is closed, libpq saw the server close it, or a statement's
    // error said the server ended the session; no round trip. SQLite: the path no longer
    // names the file the connection opened.
    bool lost() const;
    // When lost: releases the prepared statements, then closes and opens the connection again.
    // Raises AppServerError(Unavailable) when the database cannot be reached (the connection
    // stays lost, and the next call tries again).
    void reopenIfLost();

    // Runs operation, which must be safe to repeat (it reads, or writes in one transaction of
    // its own), on an open connection: a connection found lost is opened again first, and when
    // the connection breaks under the operation it is opened again and the operation runs once
    // more. Errors are the operation's, or Unavailable while the database cannot be reached.
    template <typename Operation>
    auto repeatable(Operation&& operation)
    {
        reopenIfLost();
        try {
            return operation();
        } catch (const std::exception&) {
            if (!lost()) throw;
        }
        reopenIfLost();
        return operation();
    }

private:
    void open();
    void close();

    DatabaseTarget target_;
    ConnectionRole role_;
    bool createIfMissing_;  // SQLite owner: a missing or empty file becomes a database (not on a reopen)
    QString name_;
    QSqlDatabase db_;
    std::map<QString, QSqlQuery> statements_;  // node-based: references stay valid as it grows
    bool ended_ = false;                        // a statement's error said the server ended the session
    QByteArray openedFile_;                     // SQLite: device and inode of the file opened
};
