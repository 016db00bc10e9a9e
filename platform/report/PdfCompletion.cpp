// Completing a drawn PDF with an incremental update: the new Info, Catalog and image objects,
// their cross-reference section and the trailer pointing back to the drawn one.
#include "platform/report/PdfCompletion.h"

#include "platform/report/PdfFonts.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QRegularExpression>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

QByteArray unparsed(QPDFObjectHandle object) { return QByteArray::fromStdString(object.unparse()); }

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

QByteArray jpegOf(const QImage& image, bool gray, int quality) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image.convertToFormat(gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32))) return {};
    return jpeg;
}

// The JPEG images of the page that shows `image` first: the one that looks most
// like it gets the image itself, encoded at `quality` (the Qt writer uses a fixed quality of its
// own). The Qt writer's page tree is flat: the page is the Kids entry of its index.
void reencodeImage(QPDFObjectHandle pages, const QImage& image, int page, int quality, std::vector<PdfObjectBody>& out) {
    QPDFObjectHandle xobjects = pages.getKey("/Kids").getArrayItem(page).getKey("/Resources").getKey("/XObject");
    if (!xobjects.isDictionary()) return;
    QPDFObjectHandle best;
    double bestDistance = 0;
    for (const std::string& key : xobjects.getKeys()) {
        QPDFObjectHandle object = xobjects.getKey(key);
        if (!object.isStream()) continue;
        QPDFObjectHandle dict = object.getDict();
        if (!dict.getKey("/Subtype").isNameAndEquals("/Image") || !dict.getKey("/Filter").isNameAndEquals("/DCTDecode"))
            continue;
        const std::shared_ptr<Buffer> data = object.getRawStreamData();
        const QImage stored = QImage::fromData(
            QByteArray::fromRawData(reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize())), "JPEG");
        if (stored.size() != image.size()) continue;
        const double distance = imageDistance(stored, image);
        if (best.isInitialized() && distance >= bestDistance) continue;
        best = object;
        bestDistance = distance;
    }
    if (!best.isInitialized()) return;
    const auto already = [&](const PdfObjectBody& o) { return o.id == best.getObjectID(); };
    if (std::any_of(out.begin(), out.end(), already)) return;
    const bool gray = best.getDict().getKey("/ColorSpace").isNameAndEquals("/DeviceGray");
    const QByteArray jpeg = jpegOf(image, gray, quality);
    if (jpeg.isEmpty()) return;
    QPDFObjectHandle dict = best.getDict().shallowCopy();
    dict.replaceKey("/Length", QPDFObjectHandle::newInteger(jpeg.size()));
    dict.removeKey("/DecodeParms");
    out.push_back({best.getObjectID(), best.getGeneration(), unparsed(dict) + "\nstream\n" + jpeg + "\nendstream"});
}

// The offset of the file's last cross-reference section, from its "startxref" line.
qint64 lastStartXref(QFile& file) {
    const qint64 tail = std::min<qint64>(file.size(), 1024);
    file.seek(file.size() - tail);
    const QByteArray end = file.read(tail);
    static const QRegularExpression startXref(QStringLiteral("startxref\\s+(\\d+)\\s+%%EOF\\s*$"));
    const QRegularExpressionMatch match = startXref.match(QString::fromLatin1(end));
    if (!match.hasMatch()) throw std::runtime_error("no startxref at the end of the drawn PDF");
    return match.captured(1).toLongLong();
}

// What the update appends: its objects and the entries of its trailer.
struct Update {
    std::vector<PdfObjectBody> objects;
    int size = 0;               // the trailer's /Size: one past the highest object number
    QByteArray info;            // reference to the Info dictionary ("1 0 R")
    QByteArray trailerRest;     // the drawn trailer's other entries, as text, with its closing ">>"
};

Update collectUpdate(const QString& path, const std::vector<PdfImage>& images, const std::vector<int>& fontPages,
                     const PdfExportSettings& settings) {
    Update update;
    const QByteArray name = QFile::encodeName(path);
    QPDF pdf;
    pdf.processFile(name.constData());
    QPDFObjectHandle trailer = pdf.getTrailer();
    update.size = int(trailer.getKey("/Size").getIntValue());

    QPDFObjectHandle info = trailer.getKey("/Info");
    QPDFObjectHandle newInfo = info.isDictionary() ? info.shallowCopy() : QPDFObjectHandle::newDictionary();
    newInfo.replaceKey("/Author", QPDFObjectHandle::newUnicodeString(settings.author.toStdString()));
    newInfo.replaceKey("/Subject", QPDFObjectHandle::newUnicodeString(settings.subject.toStdString()));
    const int infoId = info.isIndirect() ? info.getObjectID() : update.size++;
    const int infoGeneration = info.isIndirect() ? info.getGeneration() : 0;
    update.objects.push_back({infoId, infoGeneration, unparsed(newInfo)});
    update.info = QByteArray::number(infoId) + ' ' + QByteArray::number(infoGeneration) + " R";

    QPDFObjectHandle root = pdf.getRoot();
    if (settings.printScalingNone) {
        QPDFObjectHandle newRoot = root.shallowCopy();
        QPDFObjectHandle preferences = root.getKey("/ViewerPreferences");
        QPDFObjectHandle newPreferences =
            preferences.isDictionary() ? preferences.shallowCopy() : QPDFObjectHandle::newDictionary();
        newPreferences.replaceKey("/PrintScaling", QPDFObjectHandle::newName("/None"));
        newRoot.replaceKey("/ViewerPreferences", newPreferences);
        update.objects.push_back({root.getObjectID(), root.getGeneration(), unparsed(newRoot)});
    }
    for (const PdfImage& image : images)
        reencodeImage(root.getKey("/Pages"), image.image, image.firstPage, settings.imageQuality, update.objects);
    for (PdfObjectBody& font : correctedFonts(pdf, fontPages)) update.objects.push_back(std::move(font));

    QPDFObjectHandle rest = trailer.shallowCopy();
    for (const char* key : {"/Size", "/Prev", "/Info"}) rest.removeKey(key);
    update.trailerRest = unparsed(rest).mid(2);  // without the opening "<<"
    return update;
}

// Appends the objects, one cross-reference subsection for each, and the trailer that points
// back to the drawn file's own cross-reference section.
void appendUpdate(const QString& path, Update& update) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) throw std::runtime_error(file.errorString().toStdString());
    const qint64 previous = lastStartXref(file);
    std::sort(update.objects.begin(), update.objects.end(),
              [](const PdfObjectBody& a, const PdfObjectBody& b) { return a.id < b.id; });
    const qint64 start = file.size();
    QByteArray out = "\n";
    QByteArray xref = "xref\n";
    for (const PdfObjectBody& object : update.objects) {
        const QByteArray generation = QByteArray::number(object.generation);
        xref += QByteArray::number(object.id) + " 1\n" + QByteArray::number(start + out.size()).rightJustified(10, '0') +
                ' ' + generation.rightJustified(5, '0') + " n\r\n";
        out += QByteArray::number(object.id) + ' ' + generation + " obj\n" + object.body + "\nendobj\n";
    }
    const qint64 xrefOffset = start + out.size();
    out += xref;
    out += "trailer\n<< /Size " + QByteArray::number(update.size) + " /Prev " + QByteArray::number(previous) +
           " /Info " + update.info + update.trailerRest + "\nstartxref\n" + QByteArray::number(xrefOffset) + "\n%%EOF\n";
    file.seek(start);
    if (file.write(out) != out.size() || !file.flush()) throw std::runtime_error(file.errorString().toStdString());
}

}  // namespace

void completePdf(const QString& path, const std::vector<PdfImage>& images, const std::vector<int>& fontPages,
                 const PdfExportSettings& settings) {
    Update update = collectUpdate(path, images, fontPages, settings);  // closes the file before appending
    appendUpdate(path, update);
}
