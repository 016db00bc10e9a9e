// The batch subcommand of quorix-host (`quorix-host report ...`): with the module loaded for the
// chosen company it fills the report window's fields as a user would, selects the company's
// contracts through the query-by-example button with the given filters (bound parameters, never
// SQL text), runs the report and lets the preview export it to the PDF file. Messages the user
// would see in the error box go to stderr.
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
// 2 for a malformed filter or two outputs naming one file (the reason already on stderr).
int runBatchReport(const HostOptions& options, const QString& password);
