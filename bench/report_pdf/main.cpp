// Benchmark of the report engine end to end: prepares N pages of 16 rows with 20 framed cells
// each (landscape Letter, a page header and footer), then writes them to a PDF; prints pages per
// second of each phase and the process's peak memory after each. One size per run, so the peak
// is that size's own: `report_pdf_bench 1000`, `report_pdf_bench 10000 [kept.pdf]`. Rows are
// computed from their index, so the data itself takes no memory.
#include "platform/report/PdfExport.h"
#include "platform/report/ReportEngine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int kRowsPerPage = 16;
constexpr int kCells = 20;

// Rows "Rows" with fields c01..c20, their texts made from the row and column numbers.
class GeneratedRows : public ReportDataset {
public:
    explicit GeneratedRows(int rows) : rows_(rows) {}
    QString userName() const override { return QStringLiteral("Rows"); }
    void first() override { row_ = 0; }
    void next() override { ++row_; }
    bool eof() const override { return row_ >= rows_; }
    QString fieldText(const QString& field) const override {
        const int column = field.mid(1).toInt();
        return QString::number(qint64(row_) * 37 + column * 1009);
    }
    QByteArray fieldBytes(const QString&) const override { return {}; }

private:
    int rows_;
    int row_ = 0;
};

void buildTemplate(ReportTemplate& report) {
    report.page.orientation = PageSettings::Landscape;
    ReportBand& header = report.addBand(BandKind::PageHeader, QStringLiteral("PageHeader1"), 20);
    header.addText(QStringLiteral("Title"), {40, 3, 150, 5}, QStringLiteral("Benchmark report")).font.style =
        ReportFont::Bold;
    header.addText(QStringLiteral("Page"), {224.5, 8, 26, 4}, QStringLiteral("Página: [PAGE#]")).font.sizePt = 6;
    header.addText(QStringLiteral("Date"), {224.5, 12, 26, 4}, QStringLiteral("Fecha: [DATE]")).font.sizePt = 6;
    ReportBand& data = report.addBand(BandKind::MasterData, QStringLiteral("MasterData1"), 10.5);
    data.datasetName = QStringLiteral("Rows");
    for (int c = 1; c <= kCells; ++c) {
        const QString field = QStringLiteral("c%1").arg(c, 2, 10, QLatin1Char('0'));
        ReportObject& cell = data.addText(field, {(c - 1) * 12.9, 0, 12.9, 10.5}, QStringLiteral("[Rows.\"%1\"]").arg(field));
        cell.font.sizePt = 7;
        cell.frameSides = FrameAll;
        cell.hAlign = HAlign::Center;
        cell.vAlign = VAlign::Center;
    }
    ReportBand& footer = report.addBand(BandKind::PageFooter, QStringLiteral("PageFooter1"), 4);
    footer.addText(QStringLiteral("User"), {60, 0, 50, 4}, QStringLiteral("Usuario: BENCH")).font.sizePt = 8;
}

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;

    ReportTemplate report;
    buildTemplate(report);
    GeneratedRows rows(pages * kRowsPerPage);
    PreparedReport prepared;
    ReportEngine engine(report, prepared);
    engine.addDataset(&rows);

    QElapsedTimer clock;
    clock.start();
    engine.run();
    const double prepareSeconds = clock.nsecsElapsed() / 1e9;
    const double preparePeak = peakMegabytes();

    QTemporaryDir dir;
    const QString path = argc > 2 ? QString::fromLocal8Bit(argv[2]) : dir.filePath(QStringLiteral("bench.pdf"));
    QString error;
    clock.restart();
    if (!exportToPdf(prepared, path, PdfExportSettings{}, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const double pdfSeconds = clock.nsecsElapsed() / 1e9;

    std::printf("pages %d (prepared %d), cells %d\n", pages, prepared.pageCount(), pages * kRowsPerPage * kCells);
    std::printf("prepare  %7.2f s  %8.0f pages/s  (pages in memory %.1f MB%s)\n", prepareSeconds, pages / prepareSeconds,
                prepared.bytesInMemory() / 1048576.0, prepared.spilled() ? ", rest spilled to file" : "");
    std::printf("pdf      %7.2f s  %8.0f pages/s  (file %.1f MB)\n", pdfSeconds, pages / pdfSeconds,
                QFileInfo(path).size() / 1048576.0);
    std::printf("total    %7.2f s  %8.0f pages/s\n", prepareSeconds + pdfSeconds, pages / (prepareSeconds + pdfSeconds));
    std::printf("peak memory %.0f MB after preparing, %.0f MB at the end\n", preparePeak, peakMegabytes());
    return 0;
}
