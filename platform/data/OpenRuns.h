// The read runs this process has open on application servers, so that a process told to stop
// (the batch host on SIGINT or SIGTERM) can cancel them before it exits instead of leaving
// their snapshots open on the server until they expire. TRemoteConnection adds a run when it
// begins and removes it when it ends; cancelAll may be called from any thread.
#pragma once

#include "platform/data/wire/Transport.h"

#include <chrono>

namespace openRuns {

void add(const ConnectionTarget& target, const Credentials& who, const QString& runId);
void remove(const QString& runId);
// Sends each open run's cancel over a connection of its own (the one in use may be in the middle
// of a request), all at once, waiting at most timeout; the in-process server's runs need none.
void cancelAll(std::chrono::milliseconds timeout);

}  // namespace openRuns
