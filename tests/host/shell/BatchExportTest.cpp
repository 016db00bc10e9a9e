// `quorix-host report` writing the PDF, the XLSX workbook and the CSV file of one run, with
// Colombian regional settings: the workbook read back with openpyxl holds one sheet for the
// company with its header lines and a frozen title row, amounts as numbers in the report's
// formats, dates as dates and identifications as text, and every row's figures, printed back
// in the report's formats, are the ones the PDF shows for that contract; the CSV (";"
// separated, decimal comma) carries the same figures; a workbook alone needs no PDF, one that
// cannot be written ends the run with its reason and none of its files, and a failed run keeps
// the user's files already at its targets.
#include "HostProcess.h"
#include "tests/module/ModuleFixture.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumberFormat.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace fixture;

namespace {

class BatchExport : public ::testing::Test {
protected:
    void SetUp() override {
        QProcessEnvironment colombian;
        colombian.insert("LANG", "es_CO.UTF-8");
        colombian.insert("LC_ALL", "");
        const HostRun run = runHost({"report", "--database", database(), "--module", QX_MODULE_PATH, "--company", "1",
                                     "--month", "3", "--year", "2024", "--prototype", "1", "--provision", "1", "--pdf",
                                     path("r.pdf"), "--xlsx", path("r.xlsx"), "--csv", path("r.csv")},
                                    colombian);
        ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
        workbook = QJsonDocument::fromJson(toolOutput("/usr/bin/python3", {XLSX_READER, path("r.xlsx")}).toUtf8()).object();
        saved = FormatSettings;
        FormatSettings = TFormatSettings::colombian();
    }
    void TearDown() override { FormatSettings = saved; }

    QString path(const char* name) const { return dir.filePath(name); }
    QJsonArray rows() const { return workbook["sheets"].toArray()[0].toObject()["rows"].toArray(); }
    // The index of the column titles' row.
    int titleRow() const {
        for (int r = 0; r < rows().size(); ++r)
            if (rows()[r].toArray()[0].toArray().at(1).toString() == "IDENTIFICACION") return r;
        return -1;
    }

    QTemporaryDir dir;
    QJsonObject workbook;
    TFormatSettings saved;
};

// A cell's value as the report prints it: numbers in its number format with the regional
// separators, dates in the regional short form.
QString printed(const QJsonArray& cell) {
    if (cell.isEmpty()) return {};
    const QString kind = cell[0].toString();
    if (kind == "n") {
        const QString format = cell[2].toString();
        return format == "General" ? FloatToStr(cell[1].toDouble()) : FormatFloat(format, cell[1].toDouble());
    }
    if (kind == "d") {
        const QDate date = QDate::fromString(cell[1].toString(), Qt::ISODate);
        return DateToStr(EncodeDate(date.year(), date.month(), date.day()));
    }
    return cell[1].toString();
}

TEST_F(BatchExport, WorkbookHoldsTheCompanysRowsWithTheFiguresOfThePdf) {
    const QJsonArray sheets = workbook["sheets"].toArray();
    ASSERT_EQ(sheets.size(), 2) << "the company's rows, then the bases behind them";
    EXPECT_EQ(sheets[0].toObject()["name"].toString(), "INDUSTRIAS ANDINAS S.A.S.");
    EXPECT_EQ(sheets[1].toObject()["name"].toString(), "Bases");
    const int titles = titleRow();
    ASSERT_GT(titles, 0);
    EXPECT_EQ(sheets[0].toObject()["freeze"].toString(), QString("A%1").arg(titles + 2)) << "the title row stays in view";
    QStringList headers;
    for (int r = 0; r < titles; ++r) {
        const QJsonArray row = rows()[r].toArray();
        if (!row[0].isNull()) headers << row[0].toArray()[1].toString() + ": " + printed(row[1].toArray());
    }
    EXPECT_EQ(headers.mid(1), QStringList({"Empresa: INDUSTRIAS ANDINAS S.A.S. - NIT: 900123456",
                                           "Periodo: marzo de 2024 (1/03/2024 - 31/03/2024)",
                                           "Prototipo: 1 - BASE CESANTIAS E INTERESES", "Provisión: 1 - CESANTIAS"}));

    // pdftotext -raw gives each contract's texts in print order: identification, name, salary
    // and provision, the concept columns, days, hire and retirement dates.
    const QString pdf = toolOutput("pdftotext", {"-raw", path("r.pdf"), "-"}).simplified();
    int contracts = 0;
    for (int r = titles + 1; r < rows().size(); ++r, ++contracts) {
        const QJsonArray row = rows()[r].toArray();
        ASSERT_EQ(row[0].toArray()[0].toString(), "s") << "identification is text";
        QStringList expected;
        for (int c = 0; c < row.size(); ++c) {
            const QJsonArray cell = row[c].toArray();
            const QString kind = cell.isEmpty() ? QString() : cell[0].toString();
            if (c >= 2 && c <= 15) {
                EXPECT_EQ(kind, "n") << "column " << c << " of row " << r;
            } else if (c == 16) {
                EXPECT_EQ(kind, "d") << "hire date of row " << r;
            } else if (c == 17 && !cell.isEmpty()) {
                EXPECT_EQ(kind, "d") << "retirement date of row " << r;
            }
            if (!cell.isEmpty()) expected << printed(cell);
        }
        EXPECT_EQ(row[2].toArray()[2].toString(), "#,##0.00");
        EXPECT_EQ(row[4].toArray()[2].toString(), "#,##0");
        EXPECT_TRUE(pdf.contains(expected.join(' '))) << expected.join(' ').toStdString();
    }
    EXPECT_GT(contracts, 10);
    EXPECT_EQ(pdf.count(QRegularExpression("\\b1\\d{7}\\b")), contracts) << "one row per printed contract";
}

TEST_F(BatchExport, CsvCarriesTheSameFiguresWithTheRegionalSeparators) {
    QFile file(path("r.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << "UTF-8 with its byte-order mark";
    QStringList lines = QString::fromUtf8(bytes.mid(3)).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines[0].startsWith("Empresa;IDENTIFICACION;NOMBRES;ASIG.BASICA;CESANTIAS;")) << lines[0].toStdString();
    const int titles = titleRow();
    ASSERT_EQ(lines.size() - 1, rows().size() - titles - 1) << "one line per row of the workbook";
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList fields = csvFields(lines[i], ';');
        const QJsonArray row = rows()[titles + i].toArray();
        ASSERT_EQ(fields.size(), row.size() + 1) << lines[i].toStdString();
        EXPECT_EQ(fields[0], "INDUSTRIAS ANDINAS S.A.S.");
        for (int c = 0; c < row.size(); ++c) {
            const QJsonArray cell = row[c].toArray();
            const QString field = fields[c + 1];
            if (cell.isEmpty()) {
                EXPECT_EQ(field, "");
            } else if (cell[0].toString() == "n") {
                EXPECT_FALSE(field.contains('.')) << "no thousands grouping: " << field.toStdString();
                EXPECT_DOUBLE_EQ(QLocale::c().toDouble(QString(field).replace(',', '.')), cell[1].toDouble())
                    << field.toStdString();
            } else {
                EXPECT_EQ(field, printed(cell));
            }
        }
    }
}

// A workbook alone needs no PDF; one that cannot be written fails the run with the reason and
// leaves none of the run's files behind.
TEST(BatchExportTargets, AWorkbookAloneOrOneThatCannotBeWritten) {
    QTemporaryDir dir;
    const QStringList run = {"report", "--database", database(), "--module", QX_MODULE_PATH, "--company", "1",
                             "--month", "3", "--year", "2024", "--prototype", "1", "--provision", "1"};
    const HostRun alone = runHost(run + QStringList{"--xlsx", dir.filePath("solo.xlsx")});
    EXPECT_EQ(alone.exitCode, 0) << alone.stdErr.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath("solo.xlsx")));

    const QString missing = dir.filePath("no/such/folder/r.xlsx");
    const HostRun failed = runHost(run + QStringList{"--pdf", dir.filePath("r.pdf"), "--xlsx", missing});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.stdErr.startsWith("No se puede escribir " + missing)) << failed.stdErr.toStdString();
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_FALSE(QFile::exists(dir.filePath("r.pdf"))) << "the PDF written before the failure is not kept";
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Files already at the targets are the user's: a run that fails keeps them as they were, a run
// that succeeds replaces them; two outputs naming one file, an output naming the database, or a
// folder or a pipe as a target, are refused before the report runs. No run leaves a file of its own beside them.
TEST(BatchExportTargets, TheUsersFilesSurviveAFailedRun) {
    QTemporaryDir dir;
    const QString pdf = dir.filePath("r.pdf"), csv = dir.filePath("r.csv"), pipe = dir.filePath("pipe");
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    for (const QString& path : {pdf, csv}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("older report");
    }
    auto runOf = [&](const char* month, const QStringList& files) {
        return runHost(QStringList{"report", "--database", database(), "--module", QX_MODULE_PATH, "--company", "1",
                                   "--month", month, "--year", "2024", "--prototype", "1", "--provision", "1"} +
                       files);
    };
    struct Case {
        const char* name;
        const char* month;
        QStringList files;
        int exitCode;
        const char* message;
    };
    const Case refused[] = {
        {"month refused", "13", {"--pdf", pdf, "--csv", csv}, 1, "Mes de Proceso No Válido\n"},
        {"one file twice", "3", {"--pdf", pdf, "--csv", dir.filePath("./r.pdf")}, 2, "--pdf and --csv name the same file"},
        {"a folder", "3", {"--pdf", pdf, "--csv", dir.path()}, 1, "No se puede escribir"},
        {"a pipe", "3", {"--pdf", pdf, "--csv", pipe}, 1, "No se puede escribir"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const HostRun run = runOf(c.month, c.files);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.stdErr.startsWith(QString::fromUtf8(c.message))) << run.stdErr.toStdString();
        EXPECT_EQ(contents(pdf), "older report");
        EXPECT_EQ(contents(csv), "older report");
    }
    // An output naming the database the run reads.
    const QString copy = dir.filePath("copia.sqlite");
    ASSERT_EQ(QProcess::execute("sqlite3", {database(), QString(".backup \"%1\"").arg(copy)}), 0);
    const HostRun overDatabase = runHost({"report", "--database", copy, "--module", QX_MODULE_PATH, "--company", "1",
                                          "--month", "3", "--year", "2024", "--prototype", "1", "--provision", "1",
                                          "--pdf", pdf, "--xlsx", copy});
    EXPECT_EQ(overDatabase.exitCode, 2);
    EXPECT_TRUE(overDatabase.stdErr.startsWith("--xlsx names the file of --database")) << overDatabase.stdErr.toStdString();
    EXPECT_TRUE(contents(copy).startsWith("SQLite format 3"));
    QFile::remove(copy);

    const HostRun replaced = runOf("3", {"--pdf", pdf, "--csv", csv});
    ASSERT_EQ(replaced.exitCode, 0) << replaced.stdErr.toStdString();
    EXPECT_TRUE(contents(pdf).startsWith("%PDF"));
    EXPECT_TRUE(contents(csv).startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList({"pipe", "r.csv", "r.pdf"}));
    EXPECT_FALSE(QFileInfo(pipe).isFile()) << "the pipe is still a pipe";
}

}  // namespace
