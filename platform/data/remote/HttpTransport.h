// Registers the "http" and "https" transports: a connection whose protocol is one of them
// reaches qnmrprce-server at its target's "host:port" (see server/PROTOCOL.md). Called once at
// start-up by the host program, the tests and the benchmarks.
#pragma once

void registerHttpTransports();
