// What the load and fault tests share: a demo payroll database in a temporary SQLite file
// (built once per test process, then only read), the demo user, and the answers of an
// undisturbed, single-client run of the report's requests on the in-process server, which
// every run over the network must reproduce exactly.
#pragma once

#include "tests/perf/ReportRequests.h"

#include <QString>
#include <ostream>

namespace perf {

const QString& demoDatabase();  // 300 contracts in two companies, twelve liquidated months
Credentials demoUser();
// The transcript of plan on the in-process server over demoDatabase(), computed once per plan;
// call it from the test's own thread (the in-process server stays on its thread).
const ReportTranscript& expectedTranscript(const ReportRequestPlan& plan);
// An HTTP connection to a qnmrprce-server at address ("127.0.0.1:port").
std::unique_ptr<AppServer> httpClient(const QString& address, int timeoutMs = 30000);

}  // namespace perf

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
