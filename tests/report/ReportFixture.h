// A small report for the engine tests: a 100 x 60 mm page with 5 mm margins, a page header, an
// (optional) column header, a group header on [Rows."grp"], a data band of [Rows."id"] and a
// page footer, over an in-memory dataset "Rows" (id, grp, show). Each test adds what it needs.
#pragma once

#include "platform/report/ReportEngine.h"

#include "QStringPrinter.h"

#include <QFile>
#include <QStringList>

// The content of a file of tests/report/expected, or a note that it is missing.
inline QString expectedFile(const char* name) {
    QFile file(QStringLiteral(REPORT_EXPECTED_DIR "/") + QString::fromUtf8(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing %1>").arg(file.fileName());
}

struct ReportFixture {
    ReportTemplate report;
    MemoryReportDataset rows{QStringLiteral("Rows"), {QStringLiteral("id"), QStringLiteral("grp"), QStringLiteral("show")}};
    PreparedReport pages;
    VariableCallback onGetValue;

    ReportFixture() {
        report.name = QStringLiteral("Prueba");
        report.page.paperWidthMm = 100;
        report.page.paperHeightMm = 60;
        report.page.leftMargin = report.page.topMargin = report.page.rightMargin = report.page.bottomMargin = 5;
    }

    ReportBand& pageHeader(double height = 10) {
        ReportBand& band = report.addBand(BandKind::PageHeader, QStringLiteral("PageHeader1"), height);
        band.addText(QStringLiteral("Title"), {0, 0, 60, 5}, QStringLiteral("Header [PAGE#]"));
        return band;
    }
    ReportBand& columnHeader(double height = 5) {
        ReportBand& band = report.addBand(BandKind::ColumnHeader, QStringLiteral("ColumnHeader1"), height);
        band.addText(QStringLiteral("Titles"), {0, 0, 60, height}, QStringLiteral("Columns"));
        return band;
    }
    ReportBand& groupHeader(double height = 5) {
        ReportBand& band = report.addBand(BandKind::GroupHeader, QStringLiteral("GroupHeader1"), height);
        band.setCondition(QStringLiteral("[Rows.\"grp\"]"));
        band.addText(QStringLiteral("Group"), {0, 0, 60, height}, QStringLiteral("Group [Rows.\"grp\"]"));
        return band;
    }
    ReportBand& masterData(double height = 8) {
        ReportBand& band = report.addBand(BandKind::MasterData, QStringLiteral("MasterData1"), height);
        band.datasetName = QStringLiteral("Rows");
        band.addText(QStringLiteral("Id"), {0, 0, 30, height}, QStringLiteral("Row [Rows.\"id\"]"));
        return band;
    }
    ReportBand& pageFooter(double height = 5) {
        ReportBand& band = report.addBand(BandKind::PageFooter, QStringLiteral("PageFooter1"), height);
        band.addText(QStringLiteral("Foot"), {0, 0, 60, height}, QStringLiteral("Footer [PAGE#]"));
        return band;
    }
    // Rows "1".."n" in groups of `perGroup`, all shown.
    void addRows(int n, int perGroup = 1000) {
        for (int i = 1; i <= n; ++i)
            rows.appendRow({QString::number(i), QString::number((i - 1) / perGroup + 1), QStringLiteral("1")});
    }

    bool run(const ProgressCallback& progress = {}) {
        ReportEngine engine(report, pages);
        engine.addDataset(&rows);
        engine.setVariableCallback(onGetValue);
        engine.setProgressCallback(progress);
        return engine.run();
    }

    // "Name@top" for each band of a page, in print order.
    QStringList bandsOf(int page) const {
        QStringList result;
        for (const PreparedBand& band : pages.page(page).bands)
            result << QStringLiteral("%1@%2").arg(pages.bandName(band.name), QString::number(band.top, 'f', 1));
        return result;
    }
    // The texts of a page, in print order.
    QStringList textsOf(int page) const {
        QStringList result;
        for (const PreparedText& text : pages.page(page).texts) result << text.text;
        return result;
    }
};
