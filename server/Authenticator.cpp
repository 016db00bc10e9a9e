// Password hashing and verification with libsodium's crypto_pwhash (argon2id, interactive limits).
#include "server/Authenticator.h"

#include "platform/data/wire/AppServer.h"
#include "server/PasswordCheckGate.h"

#include <QSqlError>
#include <QSqlQuery>
#include <sodium.h>

namespace {

void ensureSodium()
{
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw AppServerError(AppServerErrorKind::Internal, QStringLiteral("No se pudo iniciar libsodium"));
}

// A fresh argon2id hash at the strength every new hash gets; empty without memory for it.
std::string hashPassword(const char* password, size_t length)
{
    const PasswordCheckGate::Slot slot(PasswordCheckGate::shared(), PasswordCheckGate::defaultCheckMemory());
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password, length, crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return std::string();
    return std::string(out);
}

// A hash of a password nobody has, so an unknown user costs as much as a wrong password (an
// empty decoy never verifies either).
const std::string& decoyHash()
{
    static const std::string hash = hashPassword("decoy", 5);
    return hash;
}

// Each argon2id check takes its hash's memory (64 MiB at the default strength) for tens of
// milliseconds: a burst of logins, right or wrong, waits its turn at the gate instead of taking
// the server's memory. The strength is read from the stored hash, so older hashes still verify.
bool verifyHash(const std::string& hash, const QByteArray& password)
{
    const PasswordCheckGate::Slot slot(PasswordCheckGate::shared(), PasswordCheckGate::memoryOf(hash));
    return crypto_pwhash_str_verify(hash.c_str(), password.constData(), size_t(password.size())) == 0;
}

}  // namespace

void rejectCredentials()
{
    throw AppServerError(AppServerErrorKind::Unauthorized, QStringLiteral("Usuario o contraseña no válidos"));
}

Authenticator::Authenticator(SqlConnection& connection) : connection_(connection)
{
    ensureSodium();
    key_.resize(crypto_generichash_KEYBYTES);
    randombytes_buf(key_.data(), size_t(key_.size()));
}

QByteArray Authenticator::digest(const Credentials& who) const
{
    const QByteArray user = who.user.toUtf8();
    QByteArray password = who.password.toUtf8();
    QByteArray out(crypto_generichash_BYTES, '\0');
    crypto_generichash_state state;
    crypto_generichash_init(&state, reinterpret_cast<const unsigned char*>(key_.constData()), size_t(key_.size()), size_t(out.size()));
    const quint32 userLength = quint32(user.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(&userLength), sizeof userLength);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(user.constData()), size_t(user.size()));
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(password.constData()), size_t(password.size()));
    crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(out.data()), size_t(out.size()));
    sodium_memzero(password.data(), size_t(password.size()));
    return out;
}

UserInfo Authenticator::verify(const Credentials& who)
{
    const QByteArray d = digest(who);
    const auto now = std::chrono::steady_clock::now();
    const auto hit = verified_.constFind(who.user);
    if (hit != verified_.constEnd() && now - hit->at < kRecheck && hit->digest.size() == d.size() &&
        sodium_memcmp(hit->digest.constData(), d.constData(), size_t(d.size())) == 0)
        return hit->info;

    // No stored name holds a NUL (PostgreSQL's texts cannot): such a name is unknown, at the
    // cost of a wrong password, without asking the database.
    if (who.user.contains(QChar(0))) {
        QByteArray password = who.password.toUtf8();
        verifyHash(decoyHash(), password);
        sodium_memzero(password.data(), size_t(password.size()));
        rejectCredentials();
    }
    const QString what = QStringLiteral("los usuarios");
    QSqlQuery& q = connection_.prepared(QStringLiteral("SELECT cod_usua, pwd_hash, tip_usua FROM sg_usuar WHERE cod_usua = ?"), what);
    q.bindValue(0, who.user);
    if (!q.exec()) {
        const QSqlError error = q.lastError();
        q.finish();
        connection_.fail(what, error);
    }
    const bool known = q.next();
    const std::string hash = known ? q.value(1).toString().toStdString() : decoyHash();
    const UserInfo info = known ? UserInfo{q.value(0).toString(), q.value(2).toString()} : UserInfo{};
    q.finish();  // the connection is free for others during the check below
    QByteArray password = who.password.toUtf8();
    const bool ok = verifyHash(hash, password);
    sodium_memzero(password.data(), size_t(password.size()));
    if (!known || !ok) {
        verified_.remove(who.user);
        rejectCredentials();
    }
    verified_.insert(who.user, {d, info, now});
    return info;
}

void setUser(SqlConnection& connection, const QString& user, const QString& password, const QString& type)
{
    ensureSodium();
    QByteArray pw = password.toUtf8();
    const std::string hash = hashPassword(pw.constData(), size_t(pw.size()));
    sodium_memzero(pw.data(), size_t(pw.size()));
    if (hash.empty()) throw AppServerError(AppServerErrorKind::Internal, QStringLiteral("No se pudo calcular el hash de la contraseña"));
    // One statement, so a user replaced is never left deleted and not added again (a full
    // disk, a lock past the busy timeout), inside a caller's transaction too.
    QSqlQuery q(connection.db());
    q.prepare(QStringLiteral("INSERT INTO sg_usuar (cod_usua, pwd_hash, tip_usua) VALUES (?, ?, ?) ON CONFLICT (cod_usua)"
                             " DO UPDATE SET pwd_hash = excluded.pwd_hash, tip_usua = excluded.tip_usua"));
    q.addBindValue(user);
    q.addBindValue(QString::fromStdString(hash));
    q.addBindValue(type);
    if (!q.exec()) connection.fail(QStringLiteral("el usuario %1").arg(user), q.lastError());
}
