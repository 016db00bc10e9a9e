// `quorix-host report ...` end to end, as a separate process on the test database: a report of
// the company's contracts written to a PDF (read back with pdftotext), the filters as plain
// values, and every refusal on stderr exactly as the user would see it, with a non-zero exit.
#include "HostProcess.h"
#include "tests/module/ModuleFixture.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <set>

using namespace fixture;

namespace {

// Runs the host executable as a child process and judges it by what a user gets back: the exit
// code, the two output streams and the PDF. A test builds a command line with reportOf, changes or
// extends it, hands it to report, then reads the result through pdfText and printedEmployees.
// GoogleTest makes a new fixture for each test, so each has its own temporary folder, and a PDF
// found at pdf() comes from that test's own runs. The database is common to the tests, and the
// helpers here only read it.
class BatchReport : public ::testing::Test {
protected:
    // Runs quorix-host report with the test database and the demo password; args follow.
    HostRun report(const QStringList& args, const QString& loggingRules = {}) {
        // Holds only what this run adds, so without logging rules it stays empty.
        QProcessEnvironment env;
        if (!loggingRules.isEmpty()) env.insert("QT_LOGGING_RULES", loggingRules);
        return runHost(QStringList{"report", "--database", database(), "--module", QX_MODULE_PATH} + args, env);
    }

    // The command line of a report of company 1, March 2024, prototype 1, cesantías.
    QStringList reportOf(const QString& month = "3", const QString& prototype = "1", const QString& provision = "1") {
        // Tests edit this list in place: args[1] must stay the company number, and "2024" must
        // stay an element of its own, because it is looked up by its text.
        return {"--company", "1", "--month", month, "--year", "2024", "--prototype", prototype, "--provision",
                provision, "--pdf", pdf()};
    }

    QString pdf() const { return dir.filePath("report.pdf"); }

    QString pdfText() const {
        QProcess tool;
        tool.start("pdftotext", {"-layout", pdf(), "-"});
        // A tool that is not installed fails here too, since waitForFinished returns false when
        // the process never started. It is EXPECT because ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(tool.waitForFinished(60000));
        return QString::fromUtf8(tool.readAllStandardOutput());
    }

    // Identifications of company's employees that the report text names.
    std::set<qint64> printedEmployees(const QString& text, int company) {
        std::set<qint64> ids;
        // A named connection leaves Qt's default one alone. The name must be removed again below,
        // as the next call registers it anew.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "batch-report-test");
        {
            db.setDatabaseName(database());
            EXPECT_TRUE(db.open());
            QSqlQuery q(db);
            q.prepare("SELECT DISTINCT cod_empl FROM nm_contr WHERE cod_empr = ?");
            q.addBindValue(company);
            EXPECT_TRUE(q.exec());
            // The word boundaries make the whole number match: 1000006 is not found inside
            // 10000060.
            while (q.next())
                if (text.contains(QRegularExpression(QString("\\b%1\\b").arg(q.value(0).toLongLong()))))
                    ids.insert(q.value(0).toLongLong());
            db.close();
        }
        // The query ended with the block above and this drops the last handle. removeDatabase
        // warns that the connection is still in use if either is alive.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("batch-report-test");
        return ids;
    }

    QTemporaryDir dir;
};

}  // namespace

TEST_F(BatchReport, WritesTheCompanysReportToThePdf) {
    const HostRun run = report(reportOf());
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    EXPECT_EQ(run.stdErr, "");
    const QString text = pdfText();
    EXPECT_TRUE(text.contains("INDUSTRIAS ANDINAS S.A.S."));
    EXPECT_TRUE(text.contains("Reporte de Bases de Aportes y Provisiones"));
    EXPECT_FALSE(text.contains("SERVICIOS DEL CARIBE")) << "only the chosen company's contracts are selected";
    // More than one employee shows that an unfiltered report is not narrowed to a single contract,
    // which is what the filter test below relies on.
    EXPECT_GT(printedEmployees(text, kEmpresa).size(), 1u);
}

TEST_F(BatchReport, FiltersSelectByPlainValues) {
    // The name follows the equals sign as it is, with no quoting or escaping added.
    const HostRun run = report(reportOf() << "--filter" << QString("nom_empl = %1").arg(kNombreConComilla));
    ASSERT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
    const QString text = pdfText();
    EXPECT_TRUE(text.contains(kNombreConComilla));
    // Finding the name alone would also pass on an unfiltered report; exactly one identification
    // shows that the others were left out.
    EXPECT_EQ(printedEmployees(text, kEmpresa).size(), 1u);
}

TEST_F(BatchReport, RefusalsGoToStderrExactlyAsTheUserSeesThem) {
    struct Case {
        const char* name;
        QStringList args;
        const char* message;
    };
    // Some values are picked to catch a specific slip. Pasted into SQL, x' OR '1'='1 would select
    // everybody; as a plain value it matches nobody. 65537 is 65536 + 1, so cut to 16 bits it
    // would become 1, the valid prototype, and a report would come out. "1a" would also pass as 1
    // if only its leading digits were read.
    const Case cases[] = {
        {"nobody selected", reportOf() << "--filter" << "nom_empl = x' OR '1'='1",
         "No Ha Seleccionado Empleados para Procesar"},
        {"no month", reportOf("13"), "Mes de Proceso No Válido"},
        {"prototype not a number", reportOf("3", "1a"), "Formato del Prototipo de Conceptos Base No Válido"},
        {"prototype beyond 16 bits", reportOf("3", "65537"), "Formato del Prototipo de Conceptos Base No Válido"},
        {"prototype unknown", reportOf("3", "99"),
         "Prototipo de Conceptos Base No Existe en la Base de Datos o No es un Prototipo de Base"},
        {"provision not a number", reportOf("3", "1", "x"),
         "Formato del Concepto de Provisión/Aporte Parafiscal No Válido"},
        {"provision unknown", reportOf("3", "1", "99"),
         "Concepto de Provisión/Aporte Parafiscal No Existe en la Base de Datos"},
        {"month without provisions", reportOf("11"), "No Existen datos en Provisiones para Procesar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HostRun run = report(c.args);
        EXPECT_NE(run.exitCode, 0);
        // Equality, not contains: a stray diagnostic or a second message on stderr fails the case.
        EXPECT_EQ(run.stdErr, QString::fromUtf8(c.message) + '\n');
        // The cases share one folder, so a PDF left by one would make the later ones fail as well.
        EXPECT_FALSE(QFile::exists(pdf()));
    }
}

// The host's diagnostics stay off the user's stderr until the logging rules turn them on, and
// then come beside the user's message, never instead of it.
TEST_F(BatchReport, LoggingRulesTurnTheHostsDiagnosticsOn) {
    const HostRun quiet = report(reportOf("13"));
    EXPECT_EQ(quiet.stdErr, "Mes de Proceso No Válido\n");

    // Same refused month as above, so the logging rule is the only difference between the two
    // runs.
    const HostRun traced = report(reportOf("13"), "quorix.host.debug=true");
    EXPECT_NE(traced.exitCode, 0);
    EXPECT_TRUE(traced.stdErr.contains("quorix.host: module")) << traced.stdErr.toStdString();
    // The unload is traced although the report was refused, so the module is released on this path
    // too.
    EXPECT_TRUE(traced.stdErr.contains("quorix.host: module unloaded")) << traced.stdErr.toStdString();
    EXPECT_TRUE(traced.stdErr.contains("Mes de Proceso No Válido\n")) << traced.stdErr.toStdString();
}

TEST_F(BatchReport, YearThatIsNoNumberIsRefused) {
    QStringList args = reportOf();
    // indexOf compares whole elements and gives -1 when there is none, which would be out of range
    // here; reportOf guarantees the match.
    args[args.indexOf("2024")] = "20x4";
    const HostRun run = report(args);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(run.stdErr, "Formato del Año de Proceso No Válido\n");
}

TEST_F(BatchReport, MalformedFilterOrUnknownCompanyEndsBeforeTheReport) {
    // The message has to show the shape of a filter, so the user learns what to write.
    const HostRun malformed = report(reportOf() << "--filter" << "nom_empl like A%");
    EXPECT_EQ(malformed.exitCode, 2);
    EXPECT_TRUE(malformed.stdErr.contains("FIELD OP VALUE")) << malformed.stdErr.toStdString();

    QStringList args = reportOf();
    // Element 1 is the value after --company.
    args[1] = "7";
    const HostRun unknown = report(args);
    EXPECT_NE(unknown.exitCode, 0);
    EXPECT_TRUE(unknown.stdErr.contains("7")) << unknown.stdErr.toStdString();
    EXPECT_FALSE(QFile::exists(pdf()));
}

// These command lines name no database or module, and some mix in report options, yet each must
// end with exit code 0: the flag is honoured before the rest is checked for completeness.
TEST(HostCommandLine, HelpAndVersionNeedNoDisplayWhereverTheyStand) {
    struct Case {
        QStringList args;
        const char* output;
    };
    const Case cases[] = {
        {{"--help"}, "usage: quorix-host"},
        {{"-h"}, "usage: quorix-host"},
        {{"--company", "2", "--help"}, "usage: quorix-host"},
        {{"report", "--month", "3", "-h"}, "usage: quorix-host"},
        {{"--version"}, "quorix-host 1.0"},
        {{"report", "--version", "--pdf", "x.pdf"}, "quorix-host 1.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const HostRun run = runHost(c.args);
        EXPECT_EQ(run.exitCode, 0) << run.stdErr.toStdString();
        // Only the beginning is fixed, so the usage text can grow without touching this test.
        EXPECT_TRUE(run.stdOut.startsWith(c.output)) << run.stdOut.toStdString();
        EXPECT_EQ(run.stdErr, "");
    }
}
