// The run's rows beside its pages and their spreadsheet exports, on the fixture's small
// template: one row per data band printed (hidden ones left out), a group per group header
// with its caption and header lines, outline lines where the groups start, typed cells read
// from the printed texts, both kept by a prepared-report file; the XLSX read back with
// openpyxl (Debian python3-openpyxl: sheet names made valid and unique, numbers, dates and
// texts typed, frozen titles, whatever the captions hold) and the CSV with its separators,
// quoting and texts that never open as formulas.
#include "ReportFixture.h"

#include "platform/report/CsvExport.h"
#include "platform/report/PdfExport.h"
#include "platform/report/XlsxExport.h"
#include "platform/rtl/FormatSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>

namespace {

// Rows 1..n in groups of three, row 2 hidden; columns id (text), amount (number), date.
struct TableRun : ReportFixture {
    explicit TableRun(int n = 7) {
        pageHeader();
        groupHeader().setOutlineText("Grupo [Rows.\"grp\"]");
        masterData().OnBeforePrint = [this](ReportTemplate& r) {
            r.FindBand("MasterData1")->Visible = rows.fieldText("show") == "1";
        };
        pageFooter();
        report.table.name = "Filas";
        report.table.groupLabel = "Grupo";
        report.table.groupCaption = TextExpression("Grupo: [Rows.\"grp\"]");
        report.table.addColumn("Id", "[Rows.\"id\"]", ColumnKind::Text);
        report.table.addColumn("Importe [Rows.\"grp\"]", "[Amount]", ColumnKind::Number, "#,##0.00");
        report.table.addColumn("Fecha", "[Day]", ColumnKind::Date, "dd/mm/yyyy");
        report.table.setHeader("Periodo", "junio");
        report.table.setHeader("Periodo", "julio");  // set again: replaced
        report.Variables.declare("Datos", {"Amount", "Day"});
        onGetValue = [this](const QString& name, Variant& value) {
            const int id = rows.fieldText("id").toInt();
            if (name == "Amount") value = Variant(QString("%1,%2.50").arg(id).arg(id % 2 ? "000" : "500"));
            if (name == "Day") value = Variant(id == 5 ? QString() : QString("%1/06/2024").arg(id, 2, 10, QChar('0')));
        };
        for (int i = 1; i <= n; ++i)
            rows.appendRow({QString::number(i), QString::number((i - 1) / 3 + 1), i == 2 ? "0" : "1"});
        EXPECT_TRUE(run());
    }
    const PreparedTable& table() const { return pages.tables().at(0); }
};

// Edits one recorded cell, as a damaged or unusual database value would have printed it.
void setCell(PreparedGroup& group, size_t row, size_t column, const PreparedCell& cell) {
    PreparedRows::Row cells = group.rows[row];
    cells.at(column) = cell;
    group.rows.replace(row, cells);
}
void setCellText(PreparedGroup& group, size_t row, size_t column, const QString& text) {
    PreparedCell cell = group.rows.cell(row, column);
    cell.text = text;
    setCell(group, row, column, cell);
}

TEST(RunTable, OneRowPerPrintedBandInGroupsWithOutlineLines) {
    TableRun f;
    ASSERT_EQ(f.pages.tables().size(), 1u);
    const PreparedTable& t = f.table();
    ASSERT_EQ(t.columns.size(), 3u);
    EXPECT_EQ(t.columns[1].title, "Importe 1") << "titles as the run's first group prints them";
    ASSERT_EQ(t.groups.size(), 3u);
    EXPECT_EQ(t.groups[0].caption, "Grupo: 1");
    EXPECT_EQ(t.groups[0].headers, (std::vector<std::pair<QString, QString>>{{"Periodo", "julio"}}));
    std::vector<QString> ids;
    for (const auto& g : t.groups)
        for (const auto& row : g.rows) ids.push_back(row[0].text);
    EXPECT_EQ(ids, (std::vector<QString>{"1", "3", "4", "5", "6", "7"})) << "the hidden row 2 is not a row";
    const PreparedCell amount = t.groups[1].rows[0][1];  // row 4: "4,500.50"; rows read back by value
    EXPECT_EQ(amount.text, "4,500.50");
    EXPECT_TRUE(amount.hasValue);
    EXPECT_DOUBLE_EQ(amount.value, 4500.5);
    EXPECT_FALSE(t.groups[1].rows[1][2].hasValue) << "an empty date is no value";

    ASSERT_EQ(f.pages.outline().size(), 3u);
    for (size_t g = 0; g < 3; ++g) {
        const PreparedOutlineItem& line = f.pages.outline()[g];
        EXPECT_EQ(line.text, QString("Grupo %1").arg(g + 1));
        const PreparedPage& page = f.pages.page(line.page);
        const bool headerThere = std::any_of(page.texts.begin(), page.texts.end(), [&](const PreparedText& text) {
            return text.text == QString("Group %1").arg(g + 1) && std::abs(text.top - line.top) < 2;
        });
        EXPECT_TRUE(headerThere) << "outline line " << g << " points at its group header";
    }
}

TEST(RunTable, CellsReadTheirValueFromThePrintedTextWithTheRegionalSeparators) {
    const TFormatSettings saved = FormatSettings;
    FormatSettings = TFormatSettings::colombian();
    struct Case {
        ColumnKind kind;
        const char* text;
        bool hasValue;
        double value;
    };
    for (const Case& c : {Case{ColumnKind::Number, "4.407.000,00", true, 4407000}, Case{ColumnKind::Number, "-1.234,5", true, -1234.5},
                          Case{ColumnKind::Number, "0", true, 0}, Case{ColumnKind::Number, "###", false, 0},
                          Case{ColumnKind::Number, " ", false, 0}, Case{ColumnKind::Number, "INF", false, 0},
                          Case{ColumnKind::Number, "-INF", false, 0}, Case{ColumnKind::Number, "NAN", false, 0}, Case{ColumnKind::Date, "25/11/2013", true, 41603},
                          Case{ColumnKind::Date, "31/02/2013", false, 0}, Case{ColumnKind::Text, "12", false, 0}}) {
        const PreparedCell cell = preparedCell(c.kind, c.text);
        EXPECT_EQ(cell.text, c.text);
        EXPECT_EQ(cell.hasValue, c.hasValue) << c.text;
        if (c.hasValue) {
            EXPECT_DOUBLE_EQ(cell.value, c.value) << c.text;
        }
    }
    FormatSettings = saved;
}

TEST(RunTable, APreparedReportFileKeepsTheRowsAndTheOutline) {
    TableRun f;
    QTemporaryDir dir;
    QString error;
    ASSERT_TRUE(f.pages.save(dir.filePath("r.qxp"), &error)) << error.toStdString();
    PreparedReport other;
    ASSERT_TRUE(other.open(dir.filePath("r.qxp"), &error)) << error.toStdString();
    ASSERT_EQ(other.tables().size(), 1u);
    EXPECT_EQ(other.tables()[0].rowCount(), 6);
    EXPECT_EQ(other.tables()[0].groups[2].rows[0][1].value, f.table().groups[2].rows[0][1].value);
    ASSERT_EQ(other.outline().size(), 3u);
    EXPECT_EQ(other.outline()[2].page, f.pages.outline()[2].page);
    EXPECT_EQ(other.pageSize(0), f.pages.pageSize(0));
}

QJsonObject readWorkbook(const QString& path) {
    QProcess reader;
    reader.start("/usr/bin/python3", {XLSX_READER, path});
    EXPECT_TRUE(reader.waitForFinished(60000));
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
}

TEST(RunTable, WorkbookHasASheetPerGroupWithTypedCellsUnderFrozenTitles) {
    TableRun f;
    f.table();
    PreparedTable& t = f.pages.tables()[0];
    t.groups[1].caption = "Grupo: 1";            // same name as the first: made unique
    t.groups[2].caption = "a/b:c*d?[e]" + QString(40, 'x');  // characters a sheet name cannot hold, too long
    QTemporaryDir dir;
    QString error;
    ASSERT_TRUE(exportToXlsx(f.pages, dir.filePath("r.xlsx"), {"Prueba"}, &error)) << error.toStdString();
    const QJsonArray sheets = readWorkbook(dir.filePath("r.xlsx"))["sheets"].toArray();
    ASSERT_EQ(sheets.size(), 3);
    EXPECT_EQ(sheets[0].toObject()["name"].toString(), "Grupo 1");
    EXPECT_EQ(sheets[1].toObject()["name"].toString(), "Grupo 1 (2)");
    EXPECT_EQ(sheets[2].toObject()["name"].toString(), "a b c d e " + QString(21, 'x'));
    const QJsonObject first = sheets[0].toObject();
    EXPECT_EQ(first["freeze"].toString(), "A5") << "title, header line, blank line, titles; data from row 5";
    const QJsonArray rows = first["rows"].toArray();
    EXPECT_EQ(rows[0].toArray()[0].toArray()[1].toString(), "Prueba");
    EXPECT_EQ(rows[1].toArray()[1].toArray()[1].toString(), "julio");
    EXPECT_EQ(rows[3].toArray()[1].toArray()[1].toString(), "Importe 1");
    const QJsonArray row = rows[4].toArray();  // contract 1
    EXPECT_EQ(row[0].toArray(), QJsonArray({"s", "1", "@"}));
    EXPECT_EQ(row[1].toArray(), QJsonArray({"n", 1000.5, "#,##0.00"}));
    EXPECT_EQ(row[2].toArray(), QJsonArray({"d", "2024-06-01", "dd/mm/yyyy"}));
    const QJsonArray second = sheets[1].toObject()["rows"].toArray();  // contracts 4, 5, 6
    ASSERT_EQ(second.size(), 7);
    EXPECT_EQ(second.at(5).toArray().at(0).toArray().at(1).toString(), "5");
    EXPECT_TRUE(second.at(5).toArray().at(2).isNull()) << "contract 5 has no date";
}

// Dates before 1/01/1900 (the zero date 30/12/1899, placeholders such as 1/01/0001) have no
// date cell a spreadsheet shows, and an infinite amount (a database may hold one) no number
// cell a reader opens: they stay the text the page printed.
TEST(RunTable, ValuesASpreadsheetCannotHoldStayText) {
    TableRun f(4);
    PreparedTable& t = f.pages.tables()[0];
    setCell(t.groups[0], 0, 2, {"30/12/1899", 0, true});
    setCell(t.groups[0], 1, 2, {"31/12/1899", 1, true});
    setCell(t.groups[1], 0, 2, {"1/01/0001", -693593, true});
    t.groups[1].rows.push_back(t.groups[1].rows[0]);
    setCell(t.groups[1], t.groups[1].rows.size() - 1, 2, {"1/01/1900", 2, true});
    setCell(t.groups[0], 0, 1, {"INF", std::numeric_limits<double>::infinity(), true});
    QTemporaryDir dir;
    QString error;
    ASSERT_TRUE(exportToXlsx(f.pages, dir.filePath("r.xlsx"), {}, &error)) << error.toStdString();
    const QJsonArray sheets = readWorkbook(dir.filePath("r.xlsx"))["sheets"].toArray();
    auto dateCell = [&](int sheet, int row) { return sheets[sheet].toObject()["rows"].toArray()[row].toArray()[2].toArray(); };
    EXPECT_EQ(dateCell(0, 3), QJsonArray({"s", "30/12/1899", "@"}));
    EXPECT_EQ(dateCell(0, 4), QJsonArray({"s", "31/12/1899", "@"}));
    EXPECT_EQ(dateCell(1, 3), QJsonArray({"s", "1/01/0001", "@"}));
    EXPECT_EQ(dateCell(1, 4), QJsonArray({"d", "1900-01-01", "dd/mm/yyyy"}));
    EXPECT_EQ(sheets[0].toObject()["rows"].toArray()[3].toArray()[1].toArray(), QJsonArray({"s", "INF", "@"}));
}

// Captions from the database with control characters, or a character outside the Basic
// Multilingual Plane where the name is cut, still give a workbook a reader opens.
TEST(RunTable, SheetNamesFromAnyCaptionMakeAReadableWorkbook) {
    TableRun f;
    PreparedTable& t = f.pages.tables()[0];
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    t.groups[0].caption = QString("ACME\x01\x0b S.A.");
    t.groups[1].caption = QString(30, 'x') + smile + "yz";
    t.groups[2].caption = QString(30, 'x') + smile + "z";  // the same name once cut: made unique
    QTemporaryDir dir;
    QString error;
    ASSERT_TRUE(exportToXlsx(f.pages, dir.filePath("r.xlsx"), {"Prueba"}, &error)) << error.toStdString();
    QStringList names;
    for (const auto& sheet : readWorkbook(dir.filePath("r.xlsx"))["sheets"].toArray()) names << sheet.toObject()["name"].toString();
    EXPECT_EQ(names, QStringList({"ACME S.A.", QString(30, 'x'), QString(27, 'x') + " (2)"}));
}

// A text past the 32,767 units a cell holds keeps what fits, never half a character, rather
// than leave the cell empty.
TEST(RunTable, ATextPastWhatACellHoldsIsCutNotDropped) {
    TableRun f(1);
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    setCellText(f.pages.tables()[0].groups[0], 0, 0, QString(32766, 'a') + smile.repeated(3));
    QTemporaryDir dir;
    QString error;
    ASSERT_TRUE(exportToXlsx(f.pages, dir.filePath("r.xlsx"), {}, &error)) << error.toStdString();
    const QJsonArray rows = readWorkbook(dir.filePath("r.xlsx"))["sheets"].toArray()[0].toObject()["rows"].toArray();
    EXPECT_EQ(rows.at(3).toArray().at(0).toArray().at(1).toString(), QString(32766, 'a'));
}

TEST(RunTable, CsvUsesTheRegionalSeparatorsAndQuotesWhatNeedsIt) {
    TableRun f(4);
    PreparedTable& t = f.pages.tables()[0];
    t.groups[0].caption = "Uno; \"dos\"";
    QTemporaryDir dir;
    QString error;
    const TFormatSettings saved = FormatSettings;
    struct Case {
        TFormatSettings settings;
        QString expected;
    };
    const Case cases[] = {
        {TFormatSettings(),
         "\uFEFFGrupo,Id,Importe 1,Fecha\r\n\"Uno; \"\"dos\"\"\",1,1000.50,01/06/2024\r\n\"Uno; \"\"dos\"\"\",3,3000.50,03/06/2024\r\n"
         "Grupo: 2,4,4500.50,04/06/2024\r\n"},
        {TFormatSettings::colombian(),
         "\uFEFFGrupo;Id;Importe 1;Fecha\r\n\"Uno; \"\"dos\"\"\";1;1000,50;1/06/2024\r\n\"Uno; \"\"dos\"\"\";3;3000,50;3/06/2024\r\n"
         "Grupo: 2;4;4500,50;4/06/2024\r\n"},
    };
    for (const Case& c : cases) {
        // The texts were printed with the first settings; the CSV writes the values anew.
        FormatSettings = c.settings;
        ASSERT_TRUE(exportToCsv(f.pages, dir.filePath("r.csv"), &error)) << error.toStdString();
        QFile file(dir.filePath("r.csv"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(file.readAll()), c.expected);
    }
    FormatSettings = saved;
}

// Texts from the database that a spreadsheet would run as formulas open as texts; negative
// amounts stay numbers.
TEST(RunTable, CsvTextsNeverOpenAsFormulas) {
    TableRun f(4);
    PreparedTable& t = f.pages.tables()[0];
    t.groups[0].caption = "=HYPERLINK(\"http://x\")";
    t.groups[1].caption = "@SUM(A1)";
    setCellText(t.groups[0], 0, 0, "-2+3");
    setCellText(t.groups[0], 1, 0, "+1");
    setCell(t.groups[0], 1, 1, {t.groups[0].rows.cell(1, 1).text, -3000.5, true});
    setCellText(t.groups[1], 0, 0, "\tA");
    QTemporaryDir dir;
    QString error;
    ASSERT_TRUE(exportToCsv(f.pages, dir.filePath("r.csv"), &error)) << error.toStdString();
    QFile file(dir.filePath("r.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()).split("\r\n").mid(1, 3),
              QStringList({"\"'=HYPERLINK(\"\"http://x\"\")\",'-2+3,1000.50,01/06/2024",
                           "\"'=HYPERLINK(\"\"http://x\"\")\",'+1,-3000.50,03/06/2024", "'@SUM(A1),'\tA,4500.50,04/06/2024"}));
}

TEST(RunTable, AnExportThatCannotBeWrittenSaysWhyAndLeavesNoFile) {
    TableRun f(2);
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(exportToXlsx(f.pages, dir.filePath("absent/r.xlsx"), {}, &error));
    EXPECT_TRUE(error.contains("absent/r.xlsx")) << error.toStdString();
    EXPECT_FALSE(exportToCsv(f.pages, dir.filePath("absent/r.csv"), &error));
    EXPECT_TRUE(error.contains("absent/r.csv")) << error.toStdString();
    PreparedReport noRows;
    EXPECT_FALSE(exportToXlsx(noRows, dir.filePath("r.xlsx"), {}, &error));
    EXPECT_TRUE(error.contains("no tiene filas")) << error.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);

    // Renamed over, a folder or a pipe would become a plain file.
    const QString pipe = dir.filePath("pipe");
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    for (const QString& target : {pipe, dir.path()}) {
        EXPECT_FALSE(exportToXlsx(f.pages, target, {}, &error));
        EXPECT_TRUE(error.contains(target)) << error.toStdString();
        EXPECT_FALSE(exportToCsv(f.pages, target, &error));
        EXPECT_TRUE(error.contains(target)) << error.toStdString();
        EXPECT_FALSE(exportToPdf(f.pages, target, {}, &error));
        EXPECT_FALSE(f.pages.save(target, &error));
    }
    EXPECT_FALSE(QFileInfo(pipe).isFile()) << "the pipe is still a pipe";
}

}  // namespace
