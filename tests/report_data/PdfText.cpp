// pdftotext, pdftohtml and pdfinfo wrappers for the report tests (see PdfText.h).
#include "PdfText.h"

#include <QHash>
#include <QProcess>
#include <QRegularExpression>

#include <stdexcept>

namespace {

// A PDF point is 1/72 inch and an inch 25.4 mm, so a page 612 points wide measures 215.9 mm.
constexpr double kMmPorPunto = 25.4 / 72.0;

// Runs one command-line tool to its end and returns what it printed. The callers pass "-" or
// "-stdout" where the tool would otherwise write a file.
QString poppler(const QString& tool, const QStringList& args) {
    QProcess process;
    process.start(tool, args);
    // A tool that is not installed, takes over 60 seconds, crashes or exits with an error throws
    // here, so a test never takes missing output for an empty document.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error((tool + " failed: " + process.readAllStandardError()).toStdString());
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString pdftotext(const QStringList& args) { return poppler(QStringLiteral("pdftotext"), args); }

QString sinEntidades(QString text) {
    text.replace(QLatin1String("&lt;"), QLatin1String("<")).replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\"")).replace(QLatin1String("&#39;"), QLatin1String("'"));
    // The ampersand is decoded last. Done first, "&amp;lt;" would turn into "&lt;" and then into
    // "<", though the text on the page is "&lt;".
    return text.replace(QLatin1String("&amp;"), QLatin1String("&"));
}

}  // namespace

QStringList pdfLayoutPages(const QString& pdf) {
    QStringList pages = pdftotext({QStringLiteral("-layout"), pdf, QStringLiteral("-")}).split(QChar(u'\f'));
    // pdftotext ends each page with a form feed, so the split leaves an empty piece after the last
    // one. Only that piece is dropped; a blank last page of the document still counts.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
    return pages;
}

QVector<PdfPage> pdfWords(const QString& pdf) {
    const QString html = pdftotext({QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    static const QRegularExpression page(QStringLiteral(R"re(<page width="([\d.]+)" height="([\d.]+)">)re"));
    static const QRegularExpression word(
        QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*?)</word>)re"));
    QVector<PdfPage> pages;
    // Cutting at the closing tag keeps each word with its own page. The piece after the last page
    // has no page tag and is skipped below.
    const QStringList parts = html.split(QStringLiteral("</page>"));
    for (const QString& part : parts) {
        const auto p = page.match(part);
        if (!p.hasMatch()) continue;
        PdfPage result;
        result.widthMm = p.captured(1).toDouble() * kMmPorPunto;
        result.heightMm = p.captured(2).toDouble() * kMmPorPunto;
        for (auto it = word.globalMatch(part); it.hasNext();) {
            const auto w = it.next();
            // Coordinates start at the top left of the page with y growing downwards, so the
            // minimum values give the top left corner.
            const QPointF topLeft(w.captured(1).toDouble() * kMmPorPunto, w.captured(2).toDouble() * kMmPorPunto);
            const QPointF bottomRight(w.captured(3).toDouble() * kMmPorPunto, w.captured(4).toDouble() * kMmPorPunto);
            result.words.append({sinEntidades(w.captured(5)), QRectF(topLeft, bottomRight)});
        }
        pages.append(result);
    }
    return pages;
}

QVector<PdfTextRun> pdfTextRuns(const QString& pdf, int page) {
    // At zoom 2 pdftohtml gives font sizes in half points.
    const QString xml = poppler(QStringLiteral("pdftohtml"),
                                {QStringLiteral("-xml"), QStringLiteral("-i"), QStringLiteral("-stdout"), QStringLiteral("-zoom"),
                                 QStringLiteral("2"), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                 QString::number(page), pdf});
    static const QRegularExpression fontspec(QStringLiteral(R"re(<fontspec id="(\d+)" size="([\d.]+)")re"));
    static const QRegularExpression text(QStringLiteral(R"re(<text [^>]*font="(\d+)">(.*?)</text>)re"));
    static const QRegularExpression tag(QStringLiteral("</?[a-z]+>"));
    QHash<QString, double> sizes;
    for (auto it = fontspec.globalMatch(xml); it.hasNext();) {
        const auto f = it.next();
        // A size of 20 in the output stands for 10 points.
        sizes.insert(f.captured(1), f.captured(2).toDouble() / 2);
    }
    QVector<PdfTextRun> runs;
    for (auto it = text.globalMatch(xml); it.hasNext();) {
        const auto t = it.next();
        QString content = t.captured(2);
        PdfTextRun run;
        // A font id without a fontspec gives size 0.
        run.sizePt = sizes.value(t.captured(1));
        // Bold and italic are read before the tags are removed below. The entities are decoded
        // only after that, so a literal "<b>" in the report's text is not taken for markup.
        run.bold = content.contains(QLatin1String("<b>"));
        run.italic = content.contains(QLatin1String("<i>"));
        run.text = sinEntidades(content.remove(tag)).simplified();
        runs.append(run);
    }
    return runs;
}

QHash<QString, QString> pdfInfo(const QString& pdf) {
    QHash<QString, QString> fields;
    for (const QString& line : poppler(QStringLiteral("pdfinfo"), {pdf}).split(u'\n')) {
        // Only the first colon separates, so a value such as a time of day keeps its own. Lines
        // without a name before a colon are ignored.
        const qsizetype colon = line.indexOf(u':');
        if (colon > 0) fields.insert(line.left(colon), line.mid(colon + 1).trimmed());
    }
    return fields;
}
