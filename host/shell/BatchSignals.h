// SIGINT and SIGTERM in the batch host: the report's open read runs are cancelled on the
// server (so their snapshots do not stay open, "idle in transaction" on PostgreSQL, until they
// expire) and the process exits with 128 + the signal's number; a second signal while the
// cancels are on their way exits at once. Called by main before the application object starts
// any thread, so that every thread leaves the signals to the one that waits for them.
#pragma once

void cancelRunsOnTermination();
