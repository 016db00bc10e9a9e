// Completion of a PDF that QPdfWriter drew: sets what the Qt writer cannot, the document's
// author and subject, the viewer preference "no print scaling", JPEG images at the configured
// quality, and fonts whose character maps give real spaces and whose names carry the subset
// tag (PdfFonts.h). Written as an incremental update appended to the file, so the drawn
// pages are neither read nor rewritten: the cost stays the same for ten or ten thousand pages.
// libqpdf reads the document's structure; the update itself is a handful of objects, a
// cross-reference section and a trailer. Called by exportToPdf.
#pragma once

#include "platform/report/PdfExport.h"

#include <QImage>
#include <QString>
#include <vector>

// An image of the report as it was drawn, and the first page (0-based) that shows it.
struct PdfImage {
    const QImage& image;
    int firstPage;
};

// `fontPages` (0-based) are pages that together show every font of the report. Raises
// std::exception (qpdf's or std::runtime_error) when the file cannot be read or appended to.
void completePdf(const QString& path, const std::vector<PdfImage>& images, const std::vector<int>& fontPages,
                 const PdfExportSettings& settings);
