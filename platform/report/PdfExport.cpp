// PDF export: drawing with QPdfWriter into a temporary file beside the target, completing it
// (PdfCompletion), and moving it over the target.
#include "platform/report/PdfExport.h"

#include "platform/report/ExportTarget.h"
#include "platform/report/PageRenderer.h"
#include "platform/report/PdfCompletion.h"

#include <QFileInfo>
#include <QPdfWriter>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Draws the pages into a temporary file while noting the first page that shows each image and each
// font, lets completePdf append to the closed file, then renames the result over the target.
// Nothing before the rename touches the target, and a failure or cancel up to then returns while
// the temporary file still removes itself.
constexpr int kResolution = 1200;  // device units per inch: 0.02 mm steps

QPageLayout layoutOf(const PreparedPage& page) {
    // The sheet is given as short side by long side and the orientation turns it: a page 297 wide
    // and 210 high becomes a 210 x 297 sheet in landscape. A square page counts as portrait.
    const double shortSide = std::min(page.width, page.height), longSide = std::max(page.width, page.height);
    return QPageLayout(QPageSize(QSizeF(shortSide, longSide), QPageSize::Millimeter),
                       page.width > page.height ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
}

}  // namespace

bool exportToPdf(const PreparedReport& report, const QString& path, const PdfExportSettings& settings,
                 QString* error, const std::function<bool(int page)>& progress) {
    auto fail = [&](const QString& why) {
        if (error) *error = QStringLiteral("No se pudo exportar a %1: %2").arg(path, why);
        return false;
    };
    if (report.pageCount() == 0) return fail(QStringLiteral("el informe no tiene páginas"));
    if (const QString why = exportTargetRefusal(path); !why.isEmpty()) return fail(why);
    // Placed in the target's own directory because a rename cannot move a file from one file
    // system to another.
    QTemporaryFile drawn(QFileInfo(path).absolutePath() + QStringLiteral("/.qx-pdf-XXXXXX"));
    if (!drawn.open()) return fail(drawn.errorString());
    std::vector<int> firstPageOfImage(size_t(report.imageCount()), -1);
    std::vector<int> firstPageOfFont(size_t(report.fontCount()), -1);
    PageRenderer renderer(report);
    renderer.setOpaqueImages(!settings.transparency);
    {
        // Leaving this block destroys the painter before the writer, which ends the drawing and
        // writes the rest of the PDF; the checks after it need that done.
        QPdfWriter writer(&drawn);
        writer.setResolution(kResolution);
        writer.setCreator(settings.creator);
        writer.setTitle(settings.title);
        // The layout has to be set before the painter begins, as that starts the first page; later
        // pages set theirs before newPage.
        writer.setPageLayout(layoutOf(report.page(0)));
        QPainter painter(&writer);
        for (int i = 0; i < report.pageCount(); ++i) {
            if (i > 0) {
                writer.setPageLayout(layoutOf(report.page(i)));
                writer.newPage();
            }
            renderer.draw(painter, i, kResolution / 25.4);
            for (const PreparedImage& image : report.page(i).images)
                if (firstPageOfImage[size_t(image.image)] < 0) firstPageOfImage[size_t(image.image)] = i;
            for (const PreparedText& text : report.page(i).texts)
                if (firstPageOfFont[size_t(text.font)] < 0) firstPageOfFont[size_t(text.font)] = i;
            if (progress && !progress(i + 1)) return fail(QStringLiteral("cancelado"));
        }
    }
    // The Qt writer does not report failed writes (a full disk): the file does.
    if (!drawn.flush() || drawn.error() != QFileDevice::NoError) return fail(drawn.errorString());
    drawn.close();
    if (drawn.error() != QFileDevice::NoError) return fail(drawn.errorString());
    try {
        std::vector<PdfImage> images;
        // Images no page shows keep -1 and are left out, as the PDF holds nothing to replace for
        // them.
        for (int i = 0; i < report.imageCount(); ++i)
            if (firstPageOfImage[size_t(i)] >= 0) images.push_back({renderer.imageAsDrawn(i), firstPageOfImage[size_t(i)]});
        std::vector<int> fontPages;
        for (int page : firstPageOfFont)
            if (page >= 0 && std::find(fontPages.begin(), fontPages.end(), page) == fontPages.end()) fontPages.push_back(page);
        completePdf(drawn.fileName(), images, fontPages, settings);
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    if (std::rename(QFile::encodeName(drawn.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // The temporary name is gone after the rename, so there is nothing left to remove.
    drawn.setAutoRemove(false);
    // QTemporaryFile creates its file for the owner alone and a rename keeps that, so reading is
    // opened to group and others here.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return true;
}
