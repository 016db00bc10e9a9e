// The figures of one report row and the concept columns, on the written contracts of the test
// database (February 2024, cesantías): prototypes of 3, 10 and 12 concepts besides the salary
// and a run without prototype, with the catch-all "OTROS" summing the concepts without a column; retirement indicators; a contract without provision; the
// number formats; placing values before the first validation.
#include "ReportDataFixture.h"

#include "host/framework/Application.h"
#include "host/framework/SClientDataSet.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "report_data/DNmRPrCe.h"
#include "report_data/ReportTexts.h"
#include "report_window/UNmRPrCe.h"
#include "shared/AbrirConsulta.h"

using namespace demodb;

namespace {

// The position is padded to two digits, as the report's variable names need: "QRLblVal" with 3
// gives "QRLblVal03", with 11 "QRLblVal11".
QString nombreVariable(const char* prefijo, int posicion) {
    return QStringLiteral("%1%2").arg(QLatin1String(prefijo)).arg(posicion, 2, 10, QChar(u'0'));
}

// Titles as the server delivers abr_conc: a fixed-width column of 8 characters.
QStringList titulosDe(const QStringList& abreviaturas) {
    QStringList titulos;
    // There are always ten titles, because the report has ten title cells whatever the prototype.
    // "HED" gets five trailing blanks, "COMISION" already fills the eight, and a cell past the
    // last column is expected empty.
    for (int i = 0; i < 10; ++i) titulos << (i < abreviaturas.size() ? abreviaturas[i].leftJustified(8) : QString());
    return titulos;
}

// Positions count from 1 and include the last one, matching the numbering of the cells.
QStringList textos(const char* prefijo, int cuantos) {
    QStringList valores;
    for (int i = 1; i <= cuantos; ++i) valores << textoReporte(nombreVariable(prefijo, i));
    return valores;
}

// Gathers the 26 texts a row can change (ten titles, eleven values and five single cells), so that
// a test can compare a whole row with one assertion.
QStringList todosLosTextos() {
    QStringList valores = textos("QRLblNom", 10) + textos("QRLblVal", 11);
    for (const char* nombre : {"QRLblNomEmpl", "QRLblValSuel", "QRLblValProv", "QRLblDiaTrab", "QRLblFecReti"})
        valores << textoReporte(QString::fromLatin1(nombre));
    return valores;
}

class FigurasTest : public ReportDataTest {
protected:
    // Validates February 2024 with prototipo and cesantías, as a launch does, and selects
    // company 1's contracts.
    void validarFebrero(const QString& prototipo) {
        // The fields are filled before ValidarDatos runs, since it is the step that turns them
        // into the concept list the row figures are placed in.
        parametros(2, QStringLiteral("2024"), prototipo, QString::number(kCesantias));
        ASSERT_TRUE(Application()->Dispatch([this] { ventana()->ValidarDatos(); })) << mensajes().join(u'\n').toStdString();
        // Raised before the cursor reaches a contract, so that the next row with a provision fills
        // the title cells. ConceptColumnsOfEachPrototype checks that the flag drops once there are
        // titles to take.
        gBoCargarTitulos = true;
        seleccionar(kEmpresa);
    }
};

// The abbreviations cover only the concepts that get a column, in column order, so their number
// also gives the expected size of the concept list. The values always number eleven, the last
// being the sum on OTROS.
struct CasoColumnas {
    const char* caso;
    const char* prototipo;
    QStringList abreviaturas;
    QStringList valores;  // QRLblVal01 .. QRLblVal11
};

// Contract CASOS-01: bases 2 (2.5, then 7), 6 (-2.5), 8 (2.5), 13 (5, then 100), 14 (1000),
// 15 (11), 16 (22) and the salary (1,000,000, then 1,300,000.50). "OTROS" sums the last value
// of each concept without a column and prints in the eleventh cell, under its title, whatever
// the number of columns; the cells of unused columns show "0".
const CasoColumnas kCasosColumnas[] = {
    {"three concepts, salary first in the prototype: 13, 14, 15 and 16 on OTROS", "1", {"HED", "COMISION", "AUXTRANS"},
     {"7", "-3", "3", "0", "0", "0", "0", "0", "0", "0", "1.133"}},
    {"ten concepts, salary in the middle", "2",
     {"HED", "HEN", "RECNOC", "DOMFEST", "COMISION", "BONIFIC", "AUXTRANS", "VACDISF", "INCAPAC", "LICREM"},
     {"7", "0", "0", "0", "-3", "0", "3", "0", "0", "0", "1.133"}},
    {"twelve concepts: the first ten get columns, the last two (13, 14) join 8, 15 and 16 on OTROS", "3",
     {"HED", "HEN", "RECNOC", "DOMFEST", "COMISION", "BONIFIC", "VACDISF", "INCAPAC", "LICREM", "PRIMEXT"},
     {"7", "0", "0", "0", "-3", "0", "0", "0", "0", "0", "1.136"}},
    {"no prototype typed: code 0, every base on OTROS", "", {},
     {"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "1.140"}},
};

TEST_F(FigurasTest, ConceptColumnsOfEachPrototype) {
    for (const CasoColumnas& caso : kCasosColumnas) {
        SCOPED_TRACE(caso.caso);
        cargar(kEmpresa);  // a fresh window: an empty prototype field means code 0
        validarFebrero(QString::fromLatin1(caso.prototipo));
        irAContrato(kEmpleadoCasos, kContratoCasos);

        // The extra entry is OTROS, which must stay last with code 0. With three columns the list
        // holds four entries, and with no prototype it holds OTROS alone.
        ASSERT_EQ(datos()->gLstConce.size(), caso.abreviaturas.size() + 1);
        const AConce* otros = datos()->gLstConce.last();
        EXPECT_EQ(otros->CodConc, 0);
        EXPECT_EQ(otros->NomConc, u"OTROS");
        EXPECT_EQ(otros->AbrConc, u"OTROS");
        for (const AConce* concepto : datos()->gLstConce) EXPECT_NE(concepto->CodConc, 1) << "the salary has no column";

        EXPECT_EQ(textos("QRLblNom", 10), titulosDe(caso.abreviaturas));
        EXPECT_EQ(gBoCargarTitulos, caso.abreviaturas.isEmpty()) << "titles are taken once there are concepts";
        // The sums on OTROS come from unrounded values. Prototype 1 leaves out 100 + 1000 + 11 +
        // 22 = 1133. Prototype 3 also leaves out concept 8, so 1135.5 prints as "1.136". Without a
        // prototype 7 - 2.5 + 2.5 joins the 1133 and gives "1.140"; adding the rounded cells would
        // not tell such a mistake apart here.
        EXPECT_EQ(textos("QRLblVal", 11), caso.valores);
        EXPECT_EQ(textoReporte(QStringLiteral("QRLblValSuel")), u"1.300.000,50") << "the later salary row replaces";
        EXPECT_EQ(textoReporte(QStringLiteral("QRLblValProv")), u"1.234,50") << "the first provision row counts";
        // The stored surname ends in blanks and the first name in a blank and a tab; each is
        // trimmed before they are joined with one space.
        EXPECT_EQ(textoReporte(QStringLiteral("QRLblNomEmpl")), u"GOMEZ PEREZ ANA MARIA");
        EXPECT_EQ(textoReporte(QStringLiteral("QRLblDiaTrab")), u"30");
        EXPECT_EQ(textoReporte(QStringLiteral("QRLblFecReti")), u"20/02/2024");
        EXPECT_TRUE(datos()->QryNmContr->FieldByName(QStringLiteral("DtfMostrar"))->AsBoolean());
    }
}

// One validation serves all four contracts, and the two with a date come first. The empty text
// expected of the other two therefore also shows that a date left by an earlier row is cleared.
TEST_F(FigurasTest, RetirementDateOnlyForIndicatorCapitalI) {
    validarFebrero(QStringLiteral("1"));
    const struct {
        const char* caso;
        QString contrato;
        const char* fecha;
    } casos[] = {
        {"I with a date", kContratoCasos, "20/02/2024"},
        {"I with a date and a time of day", kContratoConHora, "20/02/2024 14:30:00"},
        {"I without a date", kContratoSinFecha, ""},
        {"lower-case i", kContratoMinuscula, ""},
    };
    // A retirement at midnight prints as a bare date, while 14:30 brings the time into the text,
    // so the time of day is not cut off.
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.caso);
        irAContrato(kEmpleadoCasos, caso.contrato);
        EXPECT_EQ(textoReporte(QStringLiteral("QRLblFecReti")), QString::fromLatin1(caso.fecha));
    }
}

// Moves from a contract with figures to one without. The texts of the first must survive
// untouched, and only DtfMostrar tells that the second row is not to be printed.
TEST_F(FigurasTest, ContractWithoutProvisionIsHiddenAndChangesNoText) {
    validarFebrero(QStringLiteral("1"));
    irAContrato(kEmpleadoCasos, kContratoCasos);
    const QStringList antes = todosLosTextos();
    // The values are copied out because the list holds pointers: keeping the pointers would
    // compare each entry with itself, and a change made in place would go unseen.
    const QVector<double> valoresAntes = [this] {
        QVector<double> v;
        for (const AConce* c : datos()->gLstConce) v << double(c->ValConc);
        return v;
    }();

    irAContrato(kEmpleadoCasos, kContratoSinProvision);
    EXPECT_FALSE(datos()->QryNmContr->FieldByName(QStringLiteral("DtfMostrar"))->AsBoolean());
    EXPECT_EQ(todosLosTextos(), antes);
    QVector<double> valoresDespues;
    for (const AConce* c : datos()->gLstConce) valoresDespues << double(c->ValConc);
    EXPECT_EQ(valoresDespues, valoresAntes);
}

TEST_F(FigurasTest, AmountsFollowTheRegionalSeparators) {
    // The separators are global state, so they are saved here and put back after the loop;
    // otherwise the tests that run later would see the last case's format.
    const TFormatSettings guardadas = FormatSettings;
    const struct {
        const char* caso;
        TFormatSettings formato;
        const char* provision;
        const char* sueldo;
    } casos[] = {
        {"Colombian: point for thousands, comma for decimals", TFormatSettings::colombian(), "1.234,50", "1.300.000,50"},
        {"comma for thousands, point for decimals", TFormatSettings(), "1,234.50", "1,300,000.50"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.caso);
        // The format is changed before validating and moving to the contract, so the figures are
        // worked out again under it. Both cases use the same window and the same stored amounts,
        // which leaves the separators as the only difference.
        FormatSettings = caso.formato;
        validarFebrero(QStringLiteral("1"));
        irAContrato(kEmpleadoCasos, kContratoCasos);
        EXPECT_EQ(textoReporte(QStringLiteral("QRLblValProv")), QString::fromLatin1(caso.provision));
        EXPECT_EQ(textoReporte(QStringLiteral("QRLblValSuel")), QString::fromLatin1(caso.sueldo));
        // 2.5 and -2.5 round half away from zero.
        EXPECT_EQ(textoReporte(QStringLiteral("QRLblVal02")), u"-3");
        // Rounding half to even would give "2" here and "-2" in the cell above, so these two
        // values tell the rules apart.
        EXPECT_EQ(textoReporte(QStringLiteral("QRLblVal03")), u"3");
    }
    FormatSettings = guardadas;
}

TEST_F(FigurasTest, ValuesFoundBeforeTheFirstValidationAreNotPlaced) {
    TDtmNmRPrCe* d = datos();
    ASSERT_TRUE(d->gLstConce.isEmpty());
    // Code 2 is an ordinary concept and 0 is the code of OTROS. With an empty list neither has an
    // entry, and the call must neither create one nor reach for a last element that is not there.
    d->AsignarValorConcepto(2, 5);
    d->AsignarValorConcepto(0, 5);
    EXPECT_TRUE(d->gLstConce.isEmpty());

    // A provision found while the list is still empty: its figures come back, nothing is placed.
    d->gSmCodProv = kCesantias;
    // No validation runs in this test, so the provision code and the period are written straight
    // into the module. The period is the whole of February, which has 29 days in 2024.
    d->gDtFecInic = EncodeDate(kAno, 2, 1);
    d->gDtFecFina = EncodeDate(kAno, 2, 29);
    long double provision = 0, sueldo = 0;
    bool tiene = false;
    // Dispatch's own result is asserted apart from the one TienePropa gives, so a failed dispatch
    // is not mistaken for a contract without provision.
    ASSERT_TRUE(Application()->Dispatch([&] {
        AbrirConsulta(d->QryNmParco, {Variant::fromInteger(kEmpresa)});
        tiene = d->TienePropa(kEmpleadoCasos, kContratoCasos, provision, sueldo, d->gLstConce);
    }));
    EXPECT_TRUE(tiene);
    // Both amounts end in a half, which binary floating point holds exactly, so plain equality
    // works without a tolerance.
    EXPECT_EQ(double(provision), 1234.5);
    EXPECT_EQ(double(sueldo), 1300000.5);
    EXPECT_TRUE(d->gLstConce.isEmpty());
}

// The handler gets the variable's name and the value the engine already has. For a name it does
// not know it must leave that value alone, which is why the variant starts with a recognizable
// text.
TEST_F(FigurasTest, UnknownVariableKeepsTheEnginesValue) {
    Variant valor(QStringLiteral("[Desconocida]"));
    datos()->frxRRPrCeGetValue(QStringLiteral("Desconocida"), valor);
    EXPECT_EQ(valor.toString(), u"[Desconocida]");
    datos()->frxRRPrCeGetValue(QStringLiteral("qrlblnomempl"), valor);
    EXPECT_EQ(valor.toString(), u"[Desconocida]") << "names compare case-sensitively";

    Variant empresa, programa, usuario;
    datos()->frxRRPrCeGetValue(QStringLiteral("gSmCodEmpr"), empresa);
    datos()->frxRRPrCeGetValue(QStringLiteral("gStNomProg"), programa);
    datos()->frxRRPrCeGetValue(QStringLiteral("gStCodUsua"), usuario);
    // The kind is checked besides the number, since the conversion to an integer alone would not
    // show that the company code arrived as text.
    EXPECT_EQ(empresa.kind(), varInteger);
    EXPECT_EQ(empresa.toInt32(), kEmpresa);
    EXPECT_EQ(programa.toString(), u"QNmRprce");
    EXPECT_EQ(usuario.toString(), u"demo");
}

}  // namespace
