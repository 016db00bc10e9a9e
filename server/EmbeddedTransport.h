// Registers the "embedded" transport: the connection's target server text (a SQLite path or a
// PostgreSQL connection string, see DatabaseTarget::parse) opens a LocalAppServer in-process.
// Called once at start-up by whoever links the server library (the host program, tests, benches).
#pragma once

void registerEmbeddedTransport();
