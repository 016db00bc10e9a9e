// The files of one batch run (quorix-host report): the exports are written under a private
// folder beside each target and put in place only when the whole run succeeds, so a run that
// fails, at any step, leaves the user's files of those names as they were; a target that is a
// folder, a device or a pipe is refused. Used by
// runBatchReport.
#pragma once

#include "platform/report/ReportExportTargets.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class BatchTargets {
public:
    enum class Refusal { None, Usage, Unwritable };

    // A file the run reads, under the option that names it ("--database").
    struct Input {
        const char* option;
        QString path;
    };

    // Checks the targets (distinct files, none a folder nor a file the run reads) and makes
    // their staging folders; Usage or Unwritable with the message when refused.
    Refusal prepare(const ReportExportTargets& targets, const std::vector<Input>& inputs, QString& error);

    // Where the run writes instead of the targets.
    ReportExportTargets staged() const;

    // The message naming a target the run did not write; empty when every file is there.
    QString missing() const;

    // Puts every staged file in its place; false with the message when one cannot be moved.
    bool commit(QString& error) const;

    // A message of the run with the staged paths written as the user's paths.
    QString asTargets(QString message) const;

private:
    struct Target {
        QString ReportExportTargets::*slot;
        const char* option;
        QString kind, path, staged;
        std::unique_ptr<QTemporaryDir> folder;
    };
    std::vector<Target> targets_;
};
