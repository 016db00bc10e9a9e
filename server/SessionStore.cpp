// Sessions in the qx_session table: tokens from libsodium's random generator, stored as their
// SHA-256 only, so a copy of the table lets nobody in.
#include "server/SessionStore.h"

#include "platform/data/wire/AppServer.h"
#include "server/DbLog.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlError>
#include <sodium.h>

namespace {

// Hashes the token's 64 hexadecimal characters, not the 32 bytes behind them. The digest is
// unsalted, so the same token gives the same key and open, find and close reach the same row.
QByteArray tokenHash(const QString& token)
{
    const QByteArray text = token.toLatin1();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.constData()), size_t(text.size()));
    return QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex();
}

const QString kWhat = QStringLiteral("las sesiones");  // in messages: "Error de la base de datos en las sesiones"

// Lowercase only, the form toHex() writes in open. Other texts are turned away before a statement
// is run.
bool wellFormed(const QString& token)
{
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{64}$"));
    return form.match(token).hasMatch();
}

}  // namespace

SessionStore::SessionStore(SqlConnection& connection, std::chrono::seconds idleLimit, Clock clock)
    : connection_(connection), idleLimit_(idleLimit.count()), clock_(std::move(clock))
{
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure and several stores can be built.
    if (sodium_init() < 0) throw AppServerError(AppServerErrorKind::Internal, QStringLiteral("No se pudo iniciar libsodium"));
}

qint64 SessionStore::now() const
{
    // An empty Clock, the constructor's default, falls back to the system time.
    return clock_ ? clock_() : QDateTime::currentSecsSinceEpoch();
}

QSqlQuery& SessionStore::prepared(const char* sql) { return connection_.prepared(QString::fromLatin1(sql), kWhat); }

void SessionStore::exec(QSqlQuery& query)
{
    if (query.exec()) return;
    // Copied first, because finish() may clear the query's error.
    const QSqlError error = query.lastError();
    query.finish();
    connection_.fail(kWhat, error);
}

QString SessionStore::open(const UserInfo& user)
{
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    const QString token = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
    // Unlike a plain memset, this wipe is not optimised away although the buffer is not read
    // again.
    sodium_memzero(bytes, sizeof bytes);

    // One transaction, so a login commits (and on SQLite takes the write lock) once.
    const qint64 t = now();
    QSqlDatabase& db = connection_.db();
    if (!db.transaction()) connection_.fail(kWhat, db.lastError());
    try {
        // lastPrune_ starts at half the minimum qint64, so the first login prunes and the
        // subtraction cannot overflow. With t = 10000 and an idle limit of 1800, rows last used
        // before 8200 go.
        if (t - lastPrune_ >= kPruneEvery.count()) {
            QSqlQuery& expire = prepared("DELETE FROM qx_session WHERE last_use < ?");
            expire.bindValue(0, t - idleLimit_);
            exec(expire);
        }
        QSqlQuery& insert = prepared("INSERT INTO qx_session (token_hash, cod_usua, opened_at, last_use) VALUES (?, ?, ?, ?)");
        insert.bindValue(0, QString::fromLatin1(tokenHash(token)));
        insert.bindValue(1, user.code);
        insert.bindValue(2, t);
        insert.bindValue(3, t);
        exec(insert);
        // A failed commit also passes through the rollback below, so no token is returned without
        // its row.
        if (!db.commit()) connection_.fail(kWhat, db.lastError());
    } catch (...) {
        db.rollback();
        throw;
    }
    // Set only after the commit: when a login fails, its DELETE is rolled back too and pruning
    // stays due for the next one.
    if (t - lastPrune_ >= kPruneEvery.count()) lastPrune_ = t;
    return token;
}

std::optional<UserInfo> SessionStore::find(const QString& token)
{
    if (!wellFormed(token)) return std::nullopt;
    const QString hash = QString::fromLatin1(tokenHash(token));
    // The join reads the user's present type, and gives no row once the user is gone from
    // sg_usuar.
    QSqlQuery& find = prepared("SELECT s.cod_usua, u.tip_usua, s.last_use FROM qx_session s"
                               " JOIN sg_usuar u ON u.cod_usua = s.cod_usua WHERE s.token_hash = ?");
    find.bindValue(0, hash);
    exec(find);
    if (!find.next()) {
        find.finish();
        return std::nullopt;
    }
    const UserInfo user{find.value(0).toString(), find.value(1).toString()};
    const qint64 lastUse = find.value(2).toLongLong();
    // The values are already copied out; finishing here ends the read before the DELETE or UPDATE
    // below runs on the same connection.
    find.finish();

    const qint64 t = now();
    // The same boundary as the pruning in open: with a limit of 1800 and a last use at 1000, the
    // session still holds at 2800 and ends at 2801.
    if (t - lastUse > idleLimit_) {
        close(token);
        return std::nullopt;
    }
    // For a last use at 1000, a lookup at 1059 writes nothing and one at 1060 does.
    if (t - lastUse >= kTouchEvery.count()) {
        // The session is valid whatever becomes of this write: a database that cannot take it
        // now (locked, disk full, the connection dropped) fails no request; the next use writes.
        try {
            QSqlQuery& touch = prepared("UPDATE qx_session SET last_use = ? WHERE token_hash = ?");
            touch.bindValue(0, t);
            touch.bindValue(1, hash);
            exec(touch);
        } catch (const AppServerError& e) {
            qCWarning(lcServerDb).noquote() << "a session's last use was not written:" << e.Message;
        }
    }
    return user;
}

// Closing an unknown or already closed session deletes no row and raises nothing, so a repeated
// logout is harmless.
void SessionStore::close(const QString& token)
{
    if (!wellFormed(token)) return;
    QSqlQuery& remove = prepared("DELETE FROM qx_session WHERE token_hash = ?");
    remove.bindValue(0, QString::fromLatin1(tokenHash(token)));
    exec(remove);
}
