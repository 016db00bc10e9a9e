// The requests one report run sends to its application server, in the module's order, without
// the module: the contract selection, the checks of the launch, then for every contract the
// provision read of the field calculation, the provision and base reads of the cursor move and
// the worked-days call. Every answer goes into a transcript, so a run under load or after a
// fault can be compared answer by answer with an undisturbed run. Used by the load and fault
// tests and by the loopback benchmark.
#pragma once

#include "platform/data/wire/AppServer.h"
#include "platform/rtl/DateTime.h"

#include <QByteArray>
#include <QVector>
#include <functional>

struct ReportRequestPlan {
    int company = 1;
    int prototype = 2;
    int provision = 1;
    int year = 2024, month = 3;
    int maxContracts = 1 << 30;  // contracts walked, in the selection's order
    bool keepAnswers = true;     // false: count the requests only (a benchmark's run)
};

struct ReportTranscript {
    QVector<QByteArray> answers;  // the wire form of every answer, in request order
    int requests = 0;
    int contractsWithProvision = 0;
};

// The employee dataset's command text as the module builds it (ten lines, each ended by CR LF)
// plus the condition the query-by-example button adds for one company.
QString contractSelection(int company);

// Runs the plan against server. beforeContract, when given, is called with the index of each
// contract before its requests (a test's hook to break the server at a chosen point). Server
// errors propagate as AppServerError.
ReportTranscript runReportRequests(AppServer& server, const Credentials& who, const ReportRequestPlan& plan,
                                   const std::function<void(int)>& beforeContract = {});
