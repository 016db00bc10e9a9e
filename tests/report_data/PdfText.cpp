// pdftotext wrappers for the report tests (see PdfText.h).
#include "PdfText.h"

#include <QProcess>
#include <QRegularExpression>

#include <stdexcept>

namespace {

constexpr double kMmPorPunto = 25.4 / 72.0;

QString pdftotext(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral("pdftotext"), args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error(("pdftotext failed: " + process.readAllStandardError()).toStdString());
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString sinEntidades(QString text) {
    text.replace(QLatin1String("&lt;"), QLatin1String("<")).replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\"")).replace(QLatin1String("&#39;"), QLatin1String("'"));
    return text.replace(QLatin1String("&amp;"), QLatin1String("&"));
}

}  // namespace

QStringList pdfLayoutPages(const QString& pdf) {
    QStringList pages = pdftotext({QStringLiteral("-layout"), pdf, QStringLiteral("-")}).split(QChar(u'\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
    return pages;
}

QVector<PdfPage> pdfWords(const QString& pdf) {
    const QString html = pdftotext({QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    static const QRegularExpression page(QStringLiteral(R"re(<page width="([\d.]+)" height="([\d.]+)">)re"));
    static const QRegularExpression word(
        QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*?)</word>)re"));
    QVector<PdfPage> pages;
    const QStringList parts = html.split(QStringLiteral("</page>"));
    for (const QString& part : parts) {
        const auto p = page.match(part);
        if (!p.hasMatch()) continue;
        PdfPage result;
        result.widthMm = p.captured(1).toDouble() * kMmPorPunto;
        result.heightMm = p.captured(2).toDouble() * kMmPorPunto;
        for (auto it = word.globalMatch(part); it.hasNext();) {
            const auto w = it.next();
            const QPointF topLeft(w.captured(1).toDouble() * kMmPorPunto, w.captured(2).toDouble() * kMmPorPunto);
            const QPointF bottomRight(w.captured(3).toDouble() * kMmPorPunto, w.captured(4).toDouble() * kMmPorPunto);
            result.words.append({sinEntidades(w.captured(5)), QRectF(topLeft, bottomRight)});
        }
        pages.append(result);
    }
    return pages;
}
