// In-memory session tokens from libsodium's random generator.
#include "server/SessionStore.h"

#include <sodium.h>

SessionStore::SessionStore(std::chrono::seconds idleLimit, int maxSessions) : idleLimit_(idleLimit), maxSessions_(maxSessions) {}

QString SessionStore::open(const UserInfo& user)
{
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    const QString token = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    if (sessions_.size() >= maxSessions_) evictLocked(now);
    sessions_.insert(token, {user, now});
    return token;
}

std::optional<UserInfo> SessionStore::find(const QString& token)
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(token);
    if (it == sessions_.end()) return std::nullopt;
    if (now - it->lastUse > idleLimit_) {
        sessions_.erase(it);
        return std::nullopt;
    }
    it->lastUse = now;
    return it->user;
}

void SessionStore::close(const QString& token)
{
    std::lock_guard lock(mutex_);
    sessions_.remove(token);
}

// Drops expired sessions; when none had expired, the least recently used one.
void SessionStore::evictLocked(std::chrono::steady_clock::time_point now)
{
    sessions_.removeIf([&](const auto& it) { return now - it.value().lastUse > idleLimit_; });
    if (sessions_.size() < maxSessions_) return;
    QString oldest;
    auto oldestUse = now;
    for (auto it = sessions_.cbegin(); it != sessions_.cend(); ++it)
        if (it->lastUse <= oldestUse) {
            oldestUse = it->lastUse;
            oldest = it.key();
        }
    sessions_.remove(oldest);
}
