// Preloaded into a report run (LD_PRELOAD) by run.sh: stands in front of the platform's
// exportToPdf, calls the real one and prints how long the PDF writing of the prepared pages
// took, so the floor's "PDF writing of the same pages alone" comes from the very pages of the
// run. Prints "pdf-writing: SECONDS s, PAGES pages" on stderr.
#include "platform/report/PdfExport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

using ExportToPdf = bool (*)(const PreparedReport&, const QString&, const PdfExportSettings&, QString*,
                             const std::function<bool(int)>&);

bool exportToPdf(const PreparedReport& report, const QString& path, const PdfExportSettings& settings, QString* error,
                 const std::function<bool(int page)>& progress)
{
    static const auto real = reinterpret_cast<ExportToPdf>(
        dlsym(RTLD_NEXT, "_Z11exportToPdfRK14PreparedReportRK7QStringRK17PdfExportSettingsPS2_RKSt8functionIFbiEE"));
    if (!real) {
        std::fprintf(stderr, "pdf-writing: the platform's exportToPdf was not found\n");
        std::abort();
    }
    const auto started = std::chrono::steady_clock::now();
    const bool ok = real(report, path, settings, error, progress);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    std::fprintf(stderr, "pdf-writing: %.3f s, %d pages\n", took.count(), report.pageCount());
    return ok;
}
