// PDF export of prepared pages: QPdfWriter draws every page with the shared renderer (fonts
// embedded, text extractable), then PdfCompletion adds what the Qt writer cannot set: the
// document's author and subject, the viewer preference "no print scaling", and JPEG images at
// the configured quality. An existing file is replaced without asking, and only once the new
// one is complete. Called by the preview, TfrxReport::ExportToPdf and the host's batch mode.
#pragma once

#include "platform/report/PreparedReport.h"

#include <QString>
#include <functional>

struct PdfExportSettings {
    QString title;
    QString author = QStringLiteral("FastReport");
    QString subject = QStringLiteral("FastReport PDF export");
    QString creator = QStringLiteral("Quorix");
    int imageQuality = 95;      // JPEG quality of images the writer stores as JPEG
    bool transparency = false;  // false: images with alpha are flattened onto white
    bool printScalingNone = true;
};

// Writes the report to `path`; false with a message on failure (the previous file, if any, is
// left as it was). `progress` is told after every page; returning false cancels the export.
bool exportToPdf(const PreparedReport& report, const QString& path, const PdfExportSettings& settings,
                 QString* error, const std::function<bool(int page)>& progress = {});
