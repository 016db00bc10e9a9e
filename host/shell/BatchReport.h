// The batch subcommand of quorix-host (`quorix-host report ...`): with the module loaded for the
// chosen company it fills the report window's fields as a user would, selects the company's
// contracts through the query-by-example button with the given filters (bound parameters, never
// SQL text), runs the report and lets the preview export it to the files asked for; or runs a
// saved report's run again and compares the two. Messages the user would see in the error box
// go to stderr.
#pragma once

#include "host/framework/QbeCondition.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

struct HostOptions;

// Reads "FIELD OP VALUE" ("FIELD between LOW HIGH"); nullopt with a message when malformed.
std::optional<QbeCriterion> parseBatchFilter(const QString& text, QString& error);

// Loads the module, runs the report of options and unloads. Returns the process's exit code:
// 0 when every file was written, 1 when the load, the selection, the report or a file failed,
// 2 for a malformed filter, two outputs naming one file or an output naming the database or the
// module (the reason already on stderr). With
// --verify: 0 when the saved report's data is unchanged, 3 when it changed (the differences on
// stdout), 2 when the file cannot be verified (not a prepared report, another version,
// damaged, no stamp), 1 when the run again fails.
int runBatchReport(const HostOptions& options, const QString& password);
