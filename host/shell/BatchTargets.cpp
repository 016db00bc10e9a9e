// Staging the batch run's files beside their targets and putting them in place at the end.
#include "host/shell/BatchTargets.h"

#include "platform/report/ExportTarget.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The same file however its path is spelt: the real path of what exists, else the clean one.
QString identity(const QString& path) {
    // canonicalFilePath follows links but comes back empty for a file that does not exist, so an
    // output still to be created is identified through its folder below.
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty()) return canonical;
    // Resolving the folder alone lets two spellings of an unwritten file compare equal: if b is a
    // link to a, both b/x.pdf and a/x.pdf end as a/x.pdf.
    const QString folder = info.absoluteDir().canonicalPath();
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : folder + QLatin1Char('/') + info.fileName();
}

}  // namespace

// Works through the five slots in table order and stops at the first refusal; targets_ then keeps
// the entries accepted so far, which the next call clears.
BatchTargets::Refusal BatchTargets::prepare(const ReportExportTargets& targets, const std::vector<Input>& inputs,
                                            QString& error) {
    struct Kind {
        QString ReportExportTargets::*slot;
        const char *option, *name;
    };
    static const Kind kinds[] = {{&ReportExportTargets::pdf, "--pdf", "PDF"},
                                 {&ReportExportTargets::xlsx, "--xlsx", "workbook"},
                                 {&ReportExportTargets::csv, "--csv", "CSV file"},
                                 {&ReportExportTargets::trace, "--trace", "trace"},
                                 {&ReportExportTargets::saved, "--save", "saved report"}};
    targets_.clear();
    for (const Kind& kind : kinds) {
        const QString& path = targets.*kind.slot;
        if (path.isEmpty()) continue;
        // Compares with the targets already accepted, which is enough to cover each pair once.
        for (const Target& earlier : targets_) {
            if (identity(earlier.path) == identity(path)) {
                error = QString("%1 and %2 name the same file %3").arg(earlier.option, kind.option, path);
                return Refusal::Usage;
            }
        }
        for (const Input& input : inputs) {
            if (!input.path.isEmpty() && identity(input.path) == identity(path)) {
                error = QString("%1 names the file of %2, which the run reads: %3").arg(kind.option, input.option, path);
                return Refusal::Usage;
            }
        }
        const QFileInfo info(path);
        if (const QString why = exportTargetRefusal(path); !why.isEmpty()) {
            error = QStringLiteral("No se puede escribir %1: %2").arg(path, why);
            return Refusal::Unwritable;
        }
        // The folder sits in the target's own directory so that commit can rename within one file
        // system; rename cannot cross from one to another.
        auto folder = std::make_unique<QTemporaryDir>(info.absoluteDir().filePath(QStringLiteral(".quorix-XXXXXX")));
        if (!folder->isValid()) {
            error = QStringLiteral("No se puede escribir %1: %2").arg(path, folder->errorString());
            return Refusal::Unwritable;
        }
        // The file name is kept, so an export sees the same name and suffix it would have at the
        // target.
        const QString staged = folder->filePath(info.fileName());
        // The entry owns the temporary folder, which lives until targets_ is cleared or destroyed
        // and is then removed with whatever is left in it.
        targets_.push_back({kind.slot, kind.option, QString::fromLatin1(kind.name), path, staged, std::move(folder)});
    }
    return Refusal::None;
}

ReportExportTargets BatchTargets::staged() const {
    ReportExportTargets staged;
    // Slots that were not asked for stay empty, as in the targets given to prepare.
    for (const Target& t : targets_) staged.*t.slot = t.staged;
    return staged;
}

QString BatchTargets::missing() const {
    for (const Target& t : targets_)
        if (!QFileInfo::exists(t.staged)) return QString("the report ran but wrote no %1 to %2").arg(t.kind, t.path);
    return {};
}

bool BatchTargets::commit(QString& error) const {
    for (const Target& t : targets_) {
        // POSIX rename replaces an existing file in one step, whereas QFile::rename refuses when
        // the destination exists.
        if (std::rename(QFile::encodeName(t.staged).constData(), QFile::encodeName(t.path).constData()) != 0) {
            error = QStringLiteral("No se puede escribir %1: %2").arg(t.path, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    return true;
}

QString BatchTargets::asTargets(QString message) const {
    for (const Target& t : targets_) message.replace(t.staged, t.path);
    return message;
}
