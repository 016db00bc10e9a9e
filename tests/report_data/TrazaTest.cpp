// The trace of a run: for every printed contract, its base lines placed by the rule give back
// the row's printed figures (salary base, each concept column, "OTROS" as the sum of its
// lines), with prototypes of 3 and 12 concepts; the written contract with repeated concepts
// has its earlier rows marked as replaced; every printed band is marked with its contract. The
// preview's verification of a shown report finds the data unchanged, then names the contract
// whose base was updated with its old and new figure, and refuses a report of another company
// or a stamp of impossible values; the window keeps its own selection and run fields.
#include "ReportDataFixture.h"

#include "host/framework/QSDBQbe.h"
#include "platform/report/TfrxReport.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumberFormat.h"
#include "report_data/DNmRPrCe.h"
#include "report_window/UNmRPrCe.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <map>

using namespace demodb;

namespace {

class TrazaTest : public ReportDataTest {};

// Each figure is rebuilt from the trace lines alone and then compared with the text the row
// printed, so placing rule, trace and report have to agree. Both prototypes run in the same
// window, one after the other, each with its own launch.
TEST_F(TrazaTest, LinesOfEachPrintedRowGiveItsFigures) {
    for (const int prototipo : {kPrototipo3, kPrototipo12}) {
        SCOPED_TRACE(prototipo);
        seleccionar(kEmpresa);
        parametros(2, QString::number(kAno), QString::number(prototipo), QString::number(kCesantias));
        ASSERT_EQ(lanzar(), QStringList());
        const PreparedReport& report = datos()->frxRRPrCe->PreparedPages();
        const PreparedTable* tabla = report.traceTable();
        ASSERT_NE(tabla, nullptr);
        ASSERT_EQ(tabla->groups.size(), 1u);
        const auto& lineas = tabla->groups[0].rows;
        ASSERT_GT(report.trace().entries.size(), 10u);
        // Fatal on purpose: the loop below reads rowMarks()[e] for each entry index, and a shorter
        // list of marks would be read past its end.
        ASSERT_EQ(report.rowMarks().size(), report.trace().entries.size()) << "one marked band per printed contract";

        // Collected over all the contracts of a run, since one contract may have no repeated
        // concept; it is checked only after the loop.
        bool reemplazos = false;
        for (size_t e = 0; e < report.trace().entries.size(); ++e) {
            const TraceEntry& entrada = report.trace().entries[e];
            EXPECT_EQ(report.rowMarks()[e].key, entrada.key);
            // These start afresh for each contract. A column that gets no line stays out of the
            // map and is later expected to print as zero.
            double sueldo = 0, otros = 0;
            std::map<int, double> columnas;
            for (int i = entrada.firstLine; i < entrada.firstLine + entrada.lineCount; ++i) {
                const auto& linea = lineas[size_t(i)];
                // Cells are read by position: 3 holds the concept code, 5 the base, 7 the column
                // the line went to and 8 the reason for that placing. A change in the order of the
                // trace table's columns must be followed here.
                const double base = linea[5].value;
                const QString columna = linea[7].text;
                // Salary and concept columns are assigned while OTROS is added up, so a column
                // reached by two lines keeps the last. The column number is cut from the text:
                // "(columna 2)" leaves "2)" after the section and 2 after dropping the bracket.
                // Lines with any other column text only count towards the search for a replaced
                // one.
                if (columna == u"ASIG.BASICA") sueldo = base;
                else if (columna == u"OTROS") otros += base;
                else if (columna.contains(u"(columna ")) columnas[columna.section(QStringLiteral("(columna "), 1).chopped(1).toInt()] = base;
                else reemplazos = reemplazos || linea[8].text.startsWith(u"Reemplazada");
            }
            // Gives access by caption; the original sequence is still needed below, where concept
            // columns are found by position.
            std::map<QString, QString> cifras(entrada.figures.begin(), entrada.figures.end());
            EXPECT_EQ(cifras[QStringLiteral("ASIG.BASICA")], FormatFloat(QStringLiteral("#,##0.00"), sueldo)) << entrada.caption.toStdString();
            // The sum is rounded once, after adding: lines of 0.4 and 0.4 print as 1, not 0.
            EXPECT_EQ(cifras[QStringLiteral("OTROS")], FormatFloat(QStringLiteral("#,##0"), otros)) << entrada.caption.toStdString();
            // ASIG.BASICA, CESANTIAS, the run's concept columns, OTROS, TIEMPO, FECHA RET.
            const int conceptos = int(entrada.figures.size()) - 5;
            // A prototype of 12 concepts still gets only 10 columns of its own, so a row has 15
            // figures there and 8 with three concepts.
            EXPECT_EQ(conceptos, prototipo == kPrototipo3 ? 3 : 10);
            // Column n sits at index n + 1, after ASIG.BASICA and CESANTIAS: with three concepts
            // the columns are figures 2 to 4 and OTROS is figure 5.
            for (int n = 1; n <= conceptos; ++n)
                EXPECT_EQ(entrada.figures[size_t(n + 1)].second,
                          FormatFloat(QStringLiteral("#,##0"), columnas.count(n) ? columnas[n] : 0))
                    << entrada.caption.toStdString() << " column " << n;
        }
        EXPECT_TRUE(reemplazos) << "the written contract repeats concepts";

        // The written contract: salary 1,000,000 then 1,300,000.50; concept 2 at 2.5 then 7.
        const std::optional<TraceEntry> casos = report.trace().find(QStringLiteral("99000001/CASOS-01"));
        ASSERT_TRUE(casos.has_value());
        QStringList concepto2;
        for (int i = casos->firstLine; i < casos->firstLine + casos->lineCount; ++i)
            if (lineas[size_t(i)][3].value == 2) concepto2 << lineas[size_t(i)][5].text + u' ' + lineas[size_t(i)][8].text;
        // The order matters: the trace keeps both rows, and the later one holds the column.
        EXPECT_EQ(concepto2, QStringList({QStringLiteral("2,50 Reemplazada por una fila posterior del mismo concepto"),
                                          QStringLiteral("7,00 Columna propia del concepto")}));
        // Checked on each pass, so a stamp left from the first prototype would fail on the second.
        EXPECT_EQ(report.stamp().value(QStringLiteral("prototipo")), QString::number(prototipo));
        EXPECT_EQ(report.stamp().digest.size(), 64);
    }
}

TEST_F(TrazaTest, VerificationNamesTheContractWhoseBaseChanged) {
    QTemporaryDir dir;
    const QString copia = dir.filePath(QStringLiteral("copia.sqlite"));
    // Needs the sqlite3 command-line program on the path; execute returns a nonzero code if it
    // fails or cannot start. The update below then touches only this copy, not the database other
    // tests read.
    ASSERT_EQ(QProcess::execute(QStringLiteral("sqlite3"), {path(), QStringLiteral(".backup \"%1\"").arg(copia)}), 0);
    cargar(kEmpresa, QStringLiteral("embedded"), copia);
    seleccionar(kEmpresa);
    parametros(2, QString::number(kAno), QString::number(kPrototipo3), QString::number(kCesantias));
    ASSERT_EQ(lanzar(), QStringList());
    const PreparedReport& mostrado = datos()->frxRRPrCe->PreparedPages();
    // The control: with the data untouched there must be no difference, so the one found later
    // comes from the update.
    EXPECT_TRUE(ventana()->VerificarReporte(mostrado).unchanged);

    {
        // Concept 14 (1,000) has no column with three concepts: it is on "OTROS".
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("traza"));
        db.setDatabaseName(copia);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE nm_baspr SET val_base = 1500 WHERE cod_empl = 99000001"
                                          " AND nro_cont = 'CASOS-01' AND cod_conc = 14")));
        // An UPDATE that matches no row still succeeds, so the row count is what proves the base
        // was changed.
        ASSERT_EQ(q.numRowsAffected(), 1);
        db.close();
    }
    // Must come after the block: the connection can be removed cleanly only when db and q, which
    // use it, are gone.
    QSqlDatabase::removeDatabase(QStringLiteral("traza"));
    const TraceComparison cambio = ventana()->VerificarReporte(mostrado);
    EXPECT_FALSE(cambio.unchanged);
    // Raising the base from 1,000 to 1,500 moves the contract's OTROS by 500, from 1.133 to 1.633,
    // and no other contract or column may be listed.
    EXPECT_EQ(cambio.differences,
              QStringList({QStringLiteral("99000001 - GOMEZ PEREZ ANA MARIA, contrato CASOS-01: OTROS: antes 1.133, ahora 1.633")}));

    PreparedReport otraEmpresa;
    otraEmpresa.stamp() = mostrado.stamp();
    // Relies on the company being the first value of the stamp; the expected message repeats the 2
    // set here.
    otraEmpresa.stamp().values[0].second = QStringLiteral("2");
    try {
        ventana()->VerificarReporte(otraEmpresa);
        FAIL() << "a report of another company was verified";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, u"El informe es de la empresa 2: elíjala para verificarlo.");
    }
}

TEST_F(TrazaTest, VerificationLeavesTheWindowAsItWasAndChecksTheStamp) {
    seleccionar(kEmpresa);
    parametros(2, QString::number(kAno), QString::number(kPrototipo3), QString::number(kCesantias));
    ASSERT_EQ(lanzar(), QStringList());
    PreparedReport otro;
    otro.stamp() = datos()->frxRRPrCe->PreparedPages().stamp();
    // Changes a value already in the stamp and does nothing if the name is absent, which is why
    // the criterion below is appended instead.
    auto poner = [&](const char* nombre, const QString& valor) {
        for (auto& [n, v] : otro.stamp().values)
            if (n == QLatin1String(nombre)) v = valor;
    };
    // Another month, prototype and selection than the window's.
    poner("mes", QStringLiteral("3"));
    poner("prototipo", QString::number(kPrototipo12));
    otro.stamp().values.emplace_back(QStringLiteral("criterio"), QStringLiteral("nom_empl begins ANA"));
    const QVector<QbeCriterion> seleccion = ventana()->DBQbe1->UltimosCriterios();
    // The result is ignored because only the effect on the window matters: selection, month and
    // prototype must be the same afterwards.
    ventana()->VerificarReporte(otro);
    EXPECT_EQ(ventana()->DBQbe1->UltimosCriterios(), seleccion);
    EXPECT_EQ(datos()->gSmMesProc, 2);
    EXPECT_EQ(datos()->gSmCodProt, kPrototipo3);

    // Months 13 and 0 lie just outside 1 to 12, "x" is no number, 70000 does not fit in 16 bits
    // (it would wrap to 4464), and the last value is empty.
    const struct {
        const char* nombre;
        const char* valor;
    } malos[] = {{"mes", "13"}, {"mes", "0"}, {"ano", "x"}, {"prototipo", "70000"}, {"provision", ""}};
    for (const auto& m : malos) {
        SCOPED_TRACE(std::string(m.nombre) + "=" + m.valor);
        // Each case starts from the good stamp again; otherwise the bad value of an earlier case
        // could cause the refusal.
        otro.stamp() = datos()->frxRRPrCe->PreparedPages().stamp();
        poner(m.nombre, QString::fromLatin1(m.valor));
        try {
            ventana()->VerificarReporte(otro);
            // Unlike FAIL, this does not leave the test, so the remaining cases still run.
            ADD_FAILURE() << "verified";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message.startsWith(u"El sello del informe ")) << e.Message.toStdString();
        }
    }
}

}  // namespace
