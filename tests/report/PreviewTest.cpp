// The preview driven without a display: it opens at 100 % on page 1 in a window that fits the
// screen, navigates within the pages, fits the page to the width or whole, finds text page
// after page, saves and opens a prepared report, exports and saves from the toolbar under a
// typed name, prints on the report's paper through the shared renderer, keeps small type at
// its laid-out width on the screen at every zoom; and TfrxReport's run: the modal preview
// returns when the user closes it, every run prepares anew, the progress window cancels.
#include "PdfTools.h"
#include "ReportFixture.h"

#include "platform/report/PageRenderer.h"
#include "platform/report/PreviewPagesView.h"
#include "platform/report/ReportPreview.h"
#include "platform/report/TfrxReport.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtMath>
#include <gtest/gtest.h>

namespace {

// Four pages of four rows ("Row 1" .. "Row 14"), shown in a preview of 900 x 700.
class Preview : public testing::Test {
protected:
    Preview() {
        f.pageHeader();
        f.masterData();
        f.pageFooter();
        f.addRows(14);
        EXPECT_TRUE(f.run());
        preview = std::make_unique<ReportPreview>(f.pages, PdfExportSettings{});
        preview->resize(900, 700);
        preview->show();
        QCoreApplication::processEvents();
    }
    // The page's size on the screen against the room of the view (less the gaps around a page).
    PreviewPagesView* view() const { return preview->findChild<PreviewPagesView*>(); }
    QSize pageOnScreen() const { return view()->pageRect(view()->currentPage()).size(); }
    QSize room() const { return view()->room(); }

    ReportFixture f;
    std::unique_ptr<ReportPreview> preview;
};

TEST_F(Preview, OpensAtFullSizeOnTheFirstPageAndNavigatesWithinThePages) {
    EXPECT_EQ(preview->pageCount(), 4);
    EXPECT_EQ(preview->currentPage(), 0);
    EXPECT_EQ(preview->zoomMode(), ReportPreview::ZoomMode::Factor);
    EXPECT_DOUBLE_EQ(preview->zoom(), 1.0);
    const double pixelsPerMm = preview->logicalDpiX() / 25.4;
    EXPECT_NEAR(pageOnScreen().width(), 100 * pixelsPerMm, 2) << "100 %: the page at its real size";

    struct Step {
        std::function<void()> action;
        int page;
    };
    for (const Step& step : {Step{[&] { preview->nextPage(); }, 1}, Step{[&] { preview->lastPage(); }, 3},
                             Step{[&] { preview->nextPage(); }, 3}, Step{[&] { preview->previousPage(); }, 2},
                             Step{[&] { preview->firstPage(); }, 0}, Step{[&] { preview->previousPage(); }, 0},
                             Step{[&] { preview->setCurrentPage(99); }, 3}, Step{[&] { preview->setCurrentPage(-5); }, 0}}) {
        step.action();
        EXPECT_EQ(preview->currentPage(), step.page);
    }
}

// A new preview fits on the screen it opens on, however small (the test screen is 800 x 600).
TEST_F(Preview, OpensNoLargerThanTheScreen) {
    ReportPreview fresh(f.pages, {});
    const QSize room = fresh.screen()->availableGeometry().size();
    EXPECT_LT(fresh.width(), room.width());
    EXPECT_LT(fresh.height(), room.height());
}

TEST_F(Preview, FitsThePageToTheWidthOrWholeAndFollowsTheWindowsSize) {
    preview->setZoomMode(ReportPreview::ZoomMode::PageWidth);
    EXPECT_LE(pageOnScreen().width(), room().width());
    EXPECT_GE(pageOnScreen().width(), room().width() - 4);
    const double narrow = preview->zoom();
    preview->resize(1200, 700);
    QCoreApplication::processEvents();
    EXPECT_GT(preview->zoom(), narrow);
    EXPECT_GE(pageOnScreen().width(), room().width() - 4);

    preview->setZoomMode(ReportPreview::ZoomMode::WholePage);
    EXPECT_LE(pageOnScreen().width(), room().width());
    EXPECT_LE(pageOnScreen().height(), room().height());
    EXPECT_TRUE(pageOnScreen().height() >= room().height() - 4 || pageOnScreen().width() >= room().width() - 4);

    preview->setZoom(2.0);
    EXPECT_EQ(preview->zoomMode(), ReportPreview::ZoomMode::Factor);
    EXPECT_DOUBLE_EQ(preview->zoom(), 2.0);
}

TEST_F(Preview, FindGoesFromHitToHitAcrossPagesThenStartsOver) {
    // "Row 1" is in Row 1 (page 1), Row 10 .. 12 (page 3) and Row 13, 14 (page 4).
    QList<int> pages;
    while (preview->find("row 1")) {
        pages << preview->currentPage();
        EXPECT_TRUE(preview->foundBox().isValid());
    }
    EXPECT_EQ(pages, QList<int>({0, 2, 2, 2, 3, 3}));
    EXPECT_FALSE(preview->foundBox().isValid());
    preview->firstPage();  // a new search starts from the page shown
    EXPECT_TRUE(preview->find("Footer 3"));
    EXPECT_EQ(preview->currentPage(), 2);
    EXPECT_FALSE(preview->find("nowhere"));
    EXPECT_FALSE(preview->find(""));
}

// On a screen a line of small type keeps the width the page laid it out with at every zoom,
// so it stays inside its cell and the find mark covers it.
TEST(PreviewText, KeepsItsLaidOutWidthOnTheScreenAtEveryZoom) {
    PreparedReport report;
    const ReportFont font{QStringLiteral("Arial"), 7, ReportFont::Regular};
    PreparedPage page;
    page.width = 279.4;
    page.height = 30;
    page.bands.push_back({report.bandNameIndex(QStringLiteral("MasterData1")), 0, 30});
    page.texts.push_back({5, 5, report.fontIndex(font), 0xff000000, 0,
                          QStringLiteral("10/06/2012 31/10/2024 ZAPATA CORREA ISABEL ALEJANDRA 4.407.000,00")});
    report.addPage(page);
    const PageRenderer renderer(report);
    ASSERT_EQ(report.page(0).texts.size(), 1u);
    const double laidOutMm = renderer.textBox(report.page(0).texts[0]).width();

    const double screenDpi = 96;
    for (double zoom : {0.5, 0.6, 0.75, 0.85, 0.91, 1.0, 1.25, 1.5, 2.0}) {
        const double k = screenDpi / 25.4 * zoom;
        QImage image(qCeil(page.width * k) + 20, qCeil(page.height * k), QImage::Format_RGB32);
        image.setDotsPerMeterX(qRound(screenDpi / 0.0254));
        image.setDotsPerMeterY(qRound(screenDpi / 0.0254));
        image.fill(Qt::white);
        QPainter painter(&image);
        renderer.draw(painter, 0, k);
        painter.end();
        int left = image.width(), right = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 200) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        const double drawn = right - left + 1, expected = laidOutMm * k;
        EXPECT_NEAR(drawn, expected, 2 + 0.015 * expected) << "zoom " << zoom;
    }
}

TEST_F(Preview, SavesAndOpensAPreparedReport) {
    QTemporaryDir dir;
    const QString path = dir.filePath("saved.qxp");
    QString error;
    ASSERT_TRUE(preview->saveTo(path, &error)) << error.toStdString();
    const QString before = f.pages.dump();

    PreparedReport other;
    ReportPreview second(other, {});
    ASSERT_TRUE(second.openFrom(path, &error)) << error.toStdString();
    EXPECT_EQ(second.pageCount(), 4);
    EXPECT_EQ(other.dump(), before);

    EXPECT_FALSE(second.openFrom(dir.filePath("absent.qxp"), &error));
    EXPECT_TRUE(error.contains("absent.qxp"));
    EXPECT_EQ(second.pageCount(), 4) << "a failed open keeps the pages shown";
    EXPECT_FALSE(preview->saveTo(dir.filePath("no/folder/x.qxp"), &error));
}

// The toolbar's "Exportar a PDF" and "Guardar" add the file's extension to a name typed without
// one, and keep a name that has one.
TEST_F(Preview, ExportAndSaveFromTheToolbarAddTheExtensionToABareName) {
    QTemporaryDir dir;
    auto actionNamed = [&](const QString& text) {
        for (QAction* action : preview->findChildren<QAction*>())
            if (action->text() == text) return action;
        return static_cast<QAction*>(nullptr);
    };
    struct Case {
        QString action, typed, written;
    };
    for (const Case& c : {Case{"Exportar a PDF", "junio", "junio.pdf"}, Case{"Exportar a PDF", "otro.pdf", "otro.pdf"},
                          Case{"Guardar", "junio", "junio.qxp"}}) {
        QAction* action = actionNamed(c.action);
        ASSERT_NE(action, nullptr) << c.action.toStdString();
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            dialog->selectFile(dir.filePath(c.typed));
            static_cast<QDialog*>(dialog)->accept();  // as the dialog's "Save" button does
        });
        action->trigger();
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(c.written))) << c.action.toStdString() << " " << c.typed.toStdString();
    }
    EXPECT_EQ(pdfWords(dir.filePath("junio.pdf")).size(), pdfWords(dir.filePath("otro.pdf")).size());
}

// "Imprimir" opens the print dialog on the report's own paper and orientation, not on the
// system's default paper.
TEST_F(Preview, PrintDialogStartsOnTheReportsPaper) {
    QAction* print = nullptr;
    for (QAction* action : preview->findChildren<QAction*>())
        if (action->text() == "Imprimir") print = action;
    ASSERT_NE(print, nullptr);
    QSizeF paper;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        paper = dialog->printer()->pageLayout().fullRect(QPageLayout::Millimeter).size();
        orientation = dialog->printer()->pageLayout().orientation();
        dialog->reject();
    });
    print->trigger();
    const PreparedPage& page = f.pages.page(0);
    EXPECT_NEAR(paper.width(), page.width, 0.5);
    EXPECT_NEAR(paper.height(), page.height, 0.5);
    EXPECT_EQ(orientation, page.width > page.height ? QPageLayout::Landscape : QPageLayout::Portrait);
}

// Printing draws with the same renderer as the screen and the PDF export: a PDF printer's
// output holds the pages' texts where the export puts them.
TEST_F(Preview, PrintsThePagesWithTheSharedRenderer) {
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("printed.pdf"));
    printer.setPageSize(QPageSize(QSizeF(100, 60), QPageSize::Millimeter));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));
    preview->printTo(printer);
    QString error;
    ASSERT_TRUE(preview->exportPdf(dir.filePath("exported.pdf"), &error)) << error.toStdString();

    const auto printed = pdfWords(dir.filePath("printed.pdf")), exported = pdfWords(dir.filePath("exported.pdf"));
    ASSERT_EQ(printed.size(), exported.size());
    for (size_t i = 0; i < printed.size(); ++i) {
        EXPECT_EQ(printed[i].text, exported[i].text);
        EXPECT_EQ(printed[i].page, exported[i].page);
        EXPECT_NEAR(printed[i].xMin, exported[i].xMin, 0.3) << printed[i].text.toStdString();
        EXPECT_NEAR(printed[i].yMin, exported[i].yMin, 0.3) << printed[i].text.toStdString();
    }
    EXPECT_EQ(pdfPageText(printed, 4), "Header 4 Row 13 Row 14 Footer 4");
}

// The report component with a page header and five rows a page, over the fixture's rows.
struct ComponentRun {
    ReportFixture f;
    TfrxReport report;

    explicit ComponentRun(int rows) {
        ReportBand& header = report.Template().addBand(BandKind::PageHeader, "PageHeader1", 10);
        header.addText("Title", {0, 0, 60, 5}, "Header [PAGE#]");
        ReportBand& data = report.Template().addBand(BandKind::MasterData, "MasterData1", 8);
        data.datasetName = "Rows";
        data.addText("Id", {0, 0, 30, 8}, "Row [Rows.\"id\"]");
        report.Template().page = f.report.page;
        report.Template().name = "Prueba";
        f.addRows(rows);
        report.AddDataset(&f.rows);
    }
};

// Closes the modal preview once it is up, telling what it showed; exports it to `pdf` first
// when given.
void closePreviewWhenShown(int* pagesShown, double* zoomShown, const QString& pdf = {}) {
    QTimer::singleShot(0, [=] {
        auto* preview = qobject_cast<ReportPreview*>(QApplication::activeModalWidget());
        if (!preview) return;
        *pagesShown = preview->pageCount();
        *zoomShown = preview->zoom();
        if (!pdf.isEmpty()) preview->exportPdf(pdf, nullptr);
        preview->close();
    });
}

TEST(ReportRun, ShowsModallyAndReturnsWhenClosedPreparingAnewEachTime) {
    ReportPreviewTarget::setInteractive();
    ComponentRun run(14);
    int pagesShown = -1;
    double zoomShown = 0;
    QTemporaryDir dir;
    ASSERT_TRUE(run.report.PrepareReport());
    closePreviewWhenShown(&pagesShown, &zoomShown, dir.filePath("from-preview.pdf"));
    run.report.ShowPreparedReport();
    EXPECT_EQ(pagesShown, 3);
    EXPECT_DOUBLE_EQ(zoomShown, 1.0);
    const auto info = pdfInfo(dir.filePath("from-preview.pdf"));
    EXPECT_EQ(info.value("Title"), "Prueba") << "the preview exports like the report does";
    EXPECT_EQ(info.value("Author"), "FastReport");

    // The next run discards the pages of the last one.
    run.f.rows.appendRow({"15", "1", "1"});
    ASSERT_TRUE(run.report.PrepareReport());
    EXPECT_EQ(run.report.PreparedPages().pageCount(), 3);
    for (int i = 16; i <= 30; ++i) run.f.rows.appendRow({QString::number(i), "1", "1"});
    ASSERT_TRUE(run.report.PrepareReport());
    closePreviewWhenShown(&pagesShown, &zoomShown);
    run.report.ShowPreparedReport();
    EXPECT_EQ(pagesShown, 6);
}

TEST(ReportRun, CancelInTheProgressWindowStopsPreparingAndKeepsTheFinishedPages) {
    ReportPreviewTarget::setInteractive();
    ComponentRun run(600);
    QTimer::singleShot(0, [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* progress = qobject_cast<QProgressDialog*>(widget)) progress->cancel();
    });
    EXPECT_FALSE(run.report.PrepareReport());
    EXPECT_TRUE(run.report.Cancelled());
    EXPECT_EQ(run.report.PreparedPages().pageCount(), 1);

    ASSERT_TRUE(run.report.PrepareReport()) << "the next run starts over";
    EXPECT_FALSE(run.report.Cancelled());
    EXPECT_EQ(run.report.PreparedPages().pageCount(), 120);
}

}  // namespace
