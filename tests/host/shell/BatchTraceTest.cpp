// `quorix-host report` explaining and checking its figures, with Colombian regional settings on
// a copy of the demo database: the "Bases" sheet of the workbook (read back with openpyxl) and
// the --trace CSV hold the same base rows, and each printed contract's salary base, concept
// columns and "OTROS" (the sum of its lines placed there) are the figures the PDF shows; a
// report saved with --save verifies as unchanged, and after a base value is updated --verify
// names that contract with its old and new figure (exit 3); a damaged, foreign or
// other-version file is refused with a clear message (exit 2).
#include "HostProcess.h"
#include "tests/module/ModuleFixture.h"

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumberFormat.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

using namespace fixture;

namespace {

// Checks that the report can account for its own figures: the lines behind them are added up again
// and compared with the PDF, and a saved report is verified before and after its data changes.
// Each test works on a private copy of the database, which report and verify pass to the host in a
// separate process. Regional settings are needed on both sides: the host gets them through this
// environment, while the tests' own formatting reads the global FormatSettings that the fixture
// sets and restores.
QProcessEnvironment colombian() {
    QProcessEnvironment env;
    env.insert("LANG", "es_CO.UTF-8");
    // LC_ALL outranks LANG when it has a value; empty counts as unset, so LANG decides.
    env.insert("LC_ALL", "");
    return env;
}

// Column indexes of the trace's lines.
enum { kId, kContrato, kNombre, kConcepto, kNombreConcepto, kBase, kFecha, kColumna, kRegla, kCampos };

// Company, period, prototype and provision are fixed here, so the tests differ only in the files
// they ask for and what they do to the data.
class BatchTrace : public ::testing::Test {
protected:
    void SetUp() override {
        // A copy, because one test updates a base; the shared database must stay as the other
        // tests expect it.
        ASSERT_EQ(QProcess::execute("sqlite3", {database(), QString(".backup \"%1\"").arg(path("datos.sqlite"))}), 0);
        // Saved before it is replaced, as the settings are global to the test process and TearDown
        // puts them back.
        saved = FormatSettings;
        FormatSettings = TFormatSettings::colombian();
    }
    void TearDown() override { FormatSettings = saved; }

    QString path(const char* name) const { return dir.filePath(name); }
    HostRun report(const QStringList& files) {
        return runHost(QStringList{"report", "--database", path("datos.sqlite"), "--module", QX_MODULE_PATH, "--company",
                                   "1", "--month", "3", "--year", "2024", "--prototype", "1", "--provision", "1"} +
                           files,
                       colombian());
    }
    // Names no company, month or prototype: the saved file alone has to be enough to repeat the
    // report.
    HostRun verify(const QString& file) {
        return runHost({"report", "--database", path("datos.sqlite"), "--module", QX_MODULE_PATH, "--verify", file},
                       colombian());
    }

    QTemporaryDir dir;
    TFormatSettings saved;
};

// The text of a workbook cell as the CSV writes it.
QString csvText(const QJsonValue& value) {
    // A cell is an array of kind, value and, for numbers, format. An empty cell reads as an empty
    // array and gives an empty field.
    const QJsonArray cell = value.toArray();
    if (cell.isEmpty()) return {};
    if (cell[0].toString() == "n") {
        const QString format = cell[2].toString();
        // Keeps the decimals of the cell's format but drops the thousands grouping: 1234.5 in
        // "#,##0.00" becomes 1234,50 with the Colombian comma.
        return FormatFloat(format.contains('.') ? "0.00" : "0", cell[1].toDouble());
    }
    if (cell[0].toString() == "d") {
        const QDate d = QDate::fromString(cell[1].toString(), Qt::ISODate);
        // The day is not padded but the month is: 2024-03-05 gives 5/03/2024.
        return QString("%1/%2/%3").arg(d.day()).arg(d.month(), 2, 10, QChar('0')).arg(d.year());
    }
    return cell[1].toString();
}

TEST_F(BatchTrace, BasesSheetAndTraceCsvAgreeWithThePdf) {
    // One run writes the three files, so a difference between them cannot come from the data.
    const HostRun run = report({"--pdf", path("r.pdf"), "--xlsx", path("r.xlsx"), "--trace", path("bases.csv")});
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();

    const QJsonArray sheets =
        QJsonDocument::fromJson(toolOutput("/usr/bin/python3", {XLSX_READER, path("r.xlsx")}).toUtf8())["sheets"].toArray();
    ASSERT_EQ(sheets.size(), 2);
    ASSERT_EQ(sheets[1]["name"].toString(), "Bases");
    QJsonArray rows = sheets[1]["rows"].toArray();
    // Skips the header lines above the titles. An empty first cell has no element 1, which reads
    // as an empty string, so the search passes over it.
    int title = 0;
    while (title < rows.size() && rows[title].toArray()[0].toArray().at(1).toString() != "IDENTIFICACION") ++title;
    ASSERT_LT(title, rows.size());

    QFile csv(path("bases.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // Drops the three bytes of the UTF-8 byte-order mark, which would otherwise stick to the first
    // title.
    const QStringList lines = QString::fromUtf8(csv.readAll().mid(3)).split("\r\n", Qt::SkipEmptyParts);
    // From here on lines[i] pairs with rows[title + i]. With the titles at row 5 of 45 rows, 40
    // lines are expected.
    ASSERT_EQ(lines.size(), rows.size() - title) << "the CSV's title line and one line per row of the sheet";
    EXPECT_EQ(lines[0], "IDENTIFICACION;CONTRATO;NOMBRES;CONCEPTO;NOMBRE DEL CONCEPTO;BASE;FECHA LIQUIDACION;COLUMNA;REGLA");

    // Per contract, what its lines put in each printed column.
    struct Figuras {
        QString nombre;
        double sueldo = 0;
        std::map<int, double> columnas;
        double otros = 0;
    };
    std::map<QString, Figuras> porContrato;
    // The map sorts by identification; this keeps the order in which the trace first names them.
    std::vector<QString> orden;
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList fields = csvFields(lines[i], ';');
        ASSERT_EQ(fields.size(), kCampos) << lines[i].toStdString();
        const QJsonArray row = rows[title + i].toArray();
        for (int c = 0; c < kCampos; ++c) EXPECT_EQ(fields[c], csvText(row[c])) << lines[i].toStdString();
        ASSERT_EQ(row[kBase].toArray()[0].toString(), "n") << "a base is a number";

        const QString clave = fields[kId];
        // Must come before the next line, where operator[] creates the entry and count would
        // always find it.
        if (!porContrato.count(clave)) orden.push_back(clave);
        Figuras& f = porContrato[clave];
        f.nombre = fields[kNombre];
        // The CSV has a decimal comma and no grouping, so swapping the comma is enough for the C
        // locale: 1234,50 reads as 1234.5.
        const double base = QLocale::c().toDouble(QString(fields[kBase]).replace(',', '.'));
        const QString columna = fields[kColumna];
        // Salary and numbered columns take the line's base, while OTROS adds up, as several
        // concepts can land there. The number is what follows "(columna " without its closing
        // parenthesis: "3)" gives 3. A line placed in none of these must be marked as replaced,
        // and it counts towards no figure.
        if (columna == "ASIG.BASICA") f.sueldo = base;
        else if (columna == "OTROS") f.otros += base;
        else if (columna.contains("(columna ")) f.columnas[columna.section("(columna ", 1).chopped(1).toInt()] = base;
        else EXPECT_TRUE(fields[kRegla].startsWith("Reemplazada")) << lines[i].toStdString();
    }
    // Keeps the loop below from passing on an empty or nearly empty trace.
    ASSERT_GT(porContrato.size(), 10u);

    // pdftotext -raw prints each contract's texts in print order: identification, name, salary
    // and provision, the ten concept columns, then "OTROS".
    const QString pdf = toolOutput("pdftotext", {"-raw", path("r.pdf"), "-"}).simplified();
    for (const QString& clave : orden) {
        const Figuras& f = porContrato[clave];
        QStringList columnas;
        // A column without lines is printed as 0, so all ten always take a place: a contract with
        // only 1500 in column 2 gives "0 1.500 0" and seven more zeros.
        for (int n = 1; n <= 10; ++n) columnas << FormatFloat("#,##0", f.columnas.count(n) ? f.columnas.at(n) : 0);
        const QString inicio = QString("%1 %2 %3 ").arg(clave, f.nombre, FormatFloat("#,##0.00", f.sueldo));
        const QString cifras = QString(" %1 %2 ").arg(columnas.join(' '), FormatFloat("#,##0", f.otros));
        const qsizetype at = pdf.indexOf(inicio);
        ASSERT_GE(at, 0) << inicio.toStdString();
        // The trace does not give the provision's own figure, so it is stepped over: the search
        // starts on its first digit and stops at the space after it, which is also the first
        // character of cifras.
        const qsizetype provision = pdf.indexOf(' ', at + inicio.size());  // the provision's figure
        EXPECT_EQ(pdf.mid(provision, cifras.size()), cifras) << clave.toStdString();
    }
}

TEST_F(BatchTrace, SavedReportVerifiesUntilABaseChanges) {
    // The first verify, on untouched data, shows that the change reported later comes from the
    // update and not from saving and reading back.
    const HostRun run = report({"--save", path("r.qxp")});
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    HostRun check = verify(path("r.qxp"));
    EXPECT_EQ(check.exitCode, 0) << check.stdErr.toStdString();
    EXPECT_EQ(check.stdOut.trimmed(), "Los datos no han cambiado.");

    // One base of one contract placed on "OTROS", 1,000 pesos more.
    QString empleado, contrato, otrosAntes;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "verificacion");
        db.setDatabaseName(path("datos.sqlite"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // A concept outside the prototype has no column of its own, so its base falls into OTROS.
        // The month and provision are those of the saved report; a base from elsewhere would not
        // alter it.
        ASSERT_TRUE(q.exec("SELECT b.cod_empl, b.nro_cont, b.cod_conc, b.fec_liqu FROM nm_baspr b"
                           " WHERE b.cod_empr = 1 AND b.cod_prov = 1 AND b.fec_liqu LIKE '2024-03%'"
                           " AND b.cod_conc NOT IN (SELECT cod_conc FROM nm_proto WHERE cod_empr = 1 AND cod_prot = 1)"
                           " ORDER BY b.cod_empl, b.nro_cont LIMIT 1"));
        ASSERT_TRUE(q.next());
        empleado = QString::number(q.value(0).toLongLong());
        contrato = q.value(1).toString();
        QSqlQuery u(db);
        u.prepare("UPDATE nm_baspr SET val_base = val_base + 1000 WHERE cod_empr = 1 AND cod_empl = ? AND nro_cont = ?"
                  " AND cod_prov = 1 AND cod_conc = ? AND fec_liqu = ?");
        // The selected columns are in the order of the statement's placeholders: employee,
        // contract, concept, date.
        for (int i = 0; i < 4; ++i) u.addBindValue(q.value(i));
        ASSERT_TRUE(u.exec());
        // With two rows updated the figure would move by 2000 and the last check would fail for
        // the wrong reason.
        ASSERT_EQ(u.numRowsAffected(), 1);
        db.close();
    }
    // Runs after the block, once the queries and the handle that use the connection are gone.
    QSqlDatabase::removeDatabase("verificacion");

    check = verify(path("r.qxp"));
    EXPECT_EQ(check.exitCode, 3) << check.stdErr.toStdString();
    const QStringList changes = check.stdOut.trimmed().split('\n');
    // One line only: a base changed in one contract must not show up under another one or in a
    // second column.
    ASSERT_EQ(changes.size(), 1) << check.stdOut.toStdString();
    EXPECT_TRUE(changes[0].startsWith(empleado + " - ")) << changes[0].toStdString();
    EXPECT_TRUE(changes[0].contains(", contrato " + contrato + ": OTROS: antes ")) << changes[0].toStdString();
    const QRegularExpression cifras("antes ([\\d.]+), ahora ([\\d.]+)$");
    const auto m = cifras.match(changes[0]);
    ASSERT_TRUE(m.hasMatch()) << changes[0].toStdString();
    // The figures are whole, with dots between thousands, so removing the dots leaves the number:
    // 120.000 and 121.000 differ by 1000.
    EXPECT_EQ(QString(m.captured(2)).remove('.').toLongLong() - QString(m.captured(1)).remove('.').toLongLong(), 1000);
}

TEST_F(BatchTrace, AFileThatCannotBeVerifiedIsRefusedClearly) {
    ASSERT_EQ(report({"--save", path("r.qxp")}).exitCode, 0);
    QFile file(path("r.qxp"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QByteArray flipped = bytes;
    // Flips a single bit in the middle, so the length and the first bytes stay right and only a
    // check of the content can notice it.
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x20);
    // The last case swaps the first eight bytes for eight others and keeps the rest, so the
    // version has to be recognised from the start of the file and reported as such, not as damage.
    const struct {
        const char* name;
        QByteArray content;
        const char* message;
    } cases[] = {
        {"damaged.qxp", flipped, "el archivo está dañado"},
        {"truncated.qxp", bytes.left(bytes.size() - 100), "el archivo está dañado"},
        {"foreign.qxp", "%PDF-1.4 not a report", "no es un informe preparado"},
        {"newer.qxp", "QXPREP07" + bytes.mid(8), "es un informe preparado de otra versión (formato 07)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile out(dir.filePath(c.name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.content);
        // Closing writes out the buffered bytes before the other process opens the file.
        out.close();
        const HostRun check = verify(out.fileName());
        EXPECT_EQ(check.exitCode, 2);
        EXPECT_TRUE(check.stdErr.contains(out.fileName()) && check.stdErr.contains(QString::fromUtf8(c.message)))
            << check.stdErr.toStdString();
        // No verdict on the data may appear for a file that could not be read.
        EXPECT_TRUE(check.stdOut.isEmpty());
    }
}

}  // namespace
