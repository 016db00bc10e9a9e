// A transport for fault injection: protocol "embedded-fallas" serves the real in-process
// application server on the target's database, and can make it fail the way a server fails
// during a report run. Tests set the faults, run, and clear them (FallasGuard).
#pragma once

#include <QString>

struct Fallas {
    // Provider requests answered before every later one fails as an unreachable server;
    // negative: none fails.
    int lecturasAntesDeFallar = -1;
    // The calendar flag the worked-days call reaches the server with; empty: as sent. An
    // invalid flag makes the real server answer with its own error text.
    QString calendarioDiasTrabajados;
    int lecturas = 0;  // provider requests seen
};

Fallas& fallas();

// Sets the faults for one test and clears them at its end.
class FallasGuard {
public:
    explicit FallasGuard(const Fallas& f) { fallas() = f; }
    ~FallasGuard() { fallas() = Fallas(); }
    FallasGuard(const FallasGuard&) = delete;
    FallasGuard& operator=(const FallasGuard&) = delete;
};

// The message of an injected server failure.
inline const QString kServidorCaido = QStringLiteral("El servidor de aplicaciones no responde");

void registerFaultyTransport();
