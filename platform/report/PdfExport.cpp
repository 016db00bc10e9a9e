// PDF export: drawing with QPdfWriter into a temporary file beside the target, completing the
// document with libqpdf, and moving the result over the target.
#include "platform/report/PdfExport.h"

#include "platform/report/PageRenderer.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QPdfWriter>
#include <QTemporaryFile>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kResolution = 1200;  // device units per inch: 0.02 mm steps

QPageLayout layoutOf(const PreparedPage& page) {
    const double shortSide = std::min(page.width, page.height), longSide = std::max(page.width, page.height);
    return QPageLayout(QPageSize(QSizeF(shortSide, longSide), QPageSize::Millimeter),
                       page.width > page.height ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
}

std::string utf8(const QString& text) { return text.toStdString(); }

// How far apart two images of the same size look: the mean difference of their channels over
// a grid of at most 32 x 32 samples.
double imageDistance(const QImage& a, const QImage& b) {
    const int stepX = std::max(1, a.width() / 32), stepY = std::max(1, a.height() / 32);
    double sum = 0;
    int samples = 0;
    for (int y = 0; y < a.height(); y += stepY) {
        for (int x = 0; x < a.width(); x += stepX, ++samples) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    }
    return samples ? sum / samples : 0;
}

// The report's image that a JPEG of the Qt writer holds: the pooled image of its size that looks
// most like it; -1 when none has its size.
int sourceImage(const PreparedReport& report, const QImage& stored) {
    int best = -1;
    double bestDistance = 0;
    for (int i = 0; i < report.imageCount(); ++i) {
        const QImage& image = report.image(i);
        if (image.size() != stored.size()) continue;
        const double distance = imageDistance(image, stored);
        if (best < 0 || distance < bestDistance) best = i, bestDistance = distance;
    }
    return best;
}

// Replaces the data of every JPEG image with the report's own image, encoded at `quality` (the
// Qt writer encodes its JPEGs at a fixed quality of its own).
void reencodeJpegImages(QPDF& pdf, const PreparedReport& report, int quality) {
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        if (!object.isStream()) continue;
        QPDFObjectHandle dict = object.getDict();
        if (!dict.getKey("/Subtype").isNameAndEquals("/Image") || !dict.getKey("/Filter").isNameAndEquals("/DCTDecode"))
            continue;
        const std::shared_ptr<Buffer> data = object.getRawStreamData();
        const QImage stored = QImage::fromData(QByteArray::fromRawData(
            reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize())), "JPEG");
        const int source = stored.isNull() ? -1 : sourceImage(report, stored);
        if (source < 0) continue;
        const bool gray = dict.getKey("/ColorSpace").isNameAndEquals("/DeviceGray");
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(quality);
        if (!writer.write(report.image(source).convertToFormat(gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32)))
            continue;
        object.replaceStreamData(jpeg.toStdString(), QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
    }
}

void completeDocument(const QString& drawn, const QString& completed, const PreparedReport& report,
                      const PdfExportSettings& settings) {
    QPDF pdf;
    const QByteArray source = QFile::encodeName(drawn);
    pdf.processFile(source.constData());
    QPDFObjectHandle trailer = pdf.getTrailer();
    QPDFObjectHandle info = trailer.getKey("/Info");
    if (!info.isDictionary()) {
        info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        trailer.replaceKey("/Info", info);
    }
    info.replaceKey("/Author", QPDFObjectHandle::newUnicodeString(utf8(settings.author)));
    info.replaceKey("/Subject", QPDFObjectHandle::newUnicodeString(utf8(settings.subject)));
    if (settings.printScalingNone) {
        QPDFObjectHandle root = pdf.getRoot();
        QPDFObjectHandle preferences = root.getKey("/ViewerPreferences");
        if (!preferences.isDictionary()) preferences = QPDFObjectHandle::newDictionary();
        preferences.replaceKey("/PrintScaling", QPDFObjectHandle::newName("/None"));
        root.replaceKey("/ViewerPreferences", preferences);
    }
    if (report.imageCount() > 0) reencodeJpegImages(pdf, report, settings.imageQuality);
    const QByteArray target = QFile::encodeName(completed);  // the writer keeps the pointer until write()
    QPDFWriter writer(pdf, target.constData());
    writer.setDecodeLevel(qpdf_dl_none);  // the drawn streams are compressed already: copy them as they are
    writer.write();
}

}  // namespace

bool exportToPdf(const PreparedReport& report, const QString& path, const PdfExportSettings& settings,
                 QString* error, const std::function<bool(int page)>& progress) {
    auto fail = [&](const QString& why) {
        if (error) *error = QStringLiteral("No se pudo exportar a %1: %2").arg(path, why);
        return false;
    };
    if (report.pageCount() == 0) return fail(QStringLiteral("el informe no tiene páginas"));
    const QString folder = QFileInfo(path).absolutePath();
    QTemporaryFile drawn(folder + QStringLiteral("/.qx-pdf-XXXXXX"));
    QTemporaryFile completed(folder + QStringLiteral("/.qx-pdf-XXXXXX"));
    if (!drawn.open() || !completed.open()) return fail(drawn.errorString());
    {
        QPdfWriter writer(&drawn);
        writer.setResolution(kResolution);
        writer.setCreator(settings.creator);
        writer.setTitle(settings.title);
        writer.setPageLayout(layoutOf(report.page(0)));
        QPainter painter(&writer);
        const PageRenderer renderer(report);
        for (int i = 0; i < report.pageCount(); ++i) {
            if (i > 0) {
                writer.setPageLayout(layoutOf(report.page(i)));
                writer.newPage();
            }
            renderer.draw(painter, i, kResolution / 25.4);
            if (progress && !progress(i + 1)) return fail(QStringLiteral("cancelado"));
        }
    }
    drawn.close();
    completed.close();
    try {
        completeDocument(drawn.fileName(), completed.fileName(), report, settings);
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    if (std::rename(QFile::encodeName(completed.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    completed.setAutoRemove(false);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return true;
}
