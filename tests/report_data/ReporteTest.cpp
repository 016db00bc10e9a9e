// The report as printed: the demo company's PDF read back with pdftotext and compared row by
// row with figures computed by SQL from the same database; the cells' positions (-bbox); a
// report longer than one page (titles, headers and footers per page); a run without any
// contract to print; the fonts of the texts; the PDF's export settings; and a small report
// against a readable expected text file.
#include "ReportDataFixture.h"

#include "PdfText.h"
#include "host/framework/Application.h"
#include "host/framework/QSDBQbe.h"
#include "platform/rtl/DateTime.h"
#include "platform/report/ReportPreview.h"
#include "platform/report/TfrxReport.h"
#include "platform/rtl/NumberFormat.h"
#include "report_window/UNmRPrCe.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>
#include <QFile>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>

using namespace demodb;

namespace {

constexpr double kMargen = 10.0;  // mm, all four sides
constexpr double kConceptos[10] = {62.9, 77.9, 92.9, 107.9, 122.9, 137.9, 152.9, 167.9, 182.9, 197.9};

// One printed row: its cells in the template's order.
struct Fila {
    QString identificacion, nombre, sueldo, provision;
    QStringList valores;  // the ten concept cells and OTROS
    QString dias, ingreso, retiro;

    bool operator==(const Fila&) const = default;
    QStringList celdas() const {
        return QStringList{identificacion, nombre, sueldo, provision} + valores + QStringList{dias, ingreso, retiro};
    }
    bool operator<(const Fila& o) const { return celdas() < o.celdas(); }
};

std::ostream& operator<<(std::ostream& os, const Fila& f) {
    return os << f.celdas().join(QStringLiteral(" | ")).toStdString();
}

// ---- What the report must show, by SQL -------------------------------------------------

QString fechaCorta(const QVariant& valor) {
    if (valor.isNull()) return {};
    const QDateTime fecha = QDateTime::fromString(valor.toString().left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString dia = fecha.date().toString(QStringLiteral("d/MM/yyyy"));
    return fecha.time() == QTime(0, 0) ? dia : dia + u' ' + fecha.time().toString(QStringLiteral("HH:mm:ss"));
}

QString sinBlancosFinales(QString texto) {
    while (!texto.isEmpty() && texto.back().unicode() <= 32) texto.chop(1);
    return texto;
}

// The rows of company empresa's contracts for a provision liquidated in the month, with the
// concept columns of prototipo.
std::vector<Fila> filasEsperadas(int empresa, int mes, int prototipo, int provision) {
    const QString desde = QStringLiteral("%1-%2-01").arg(kAno).arg(mes, 2, 10, QChar(u'0'));
    const QString hasta = QStringLiteral("%1-%2-%3 23:59:59").arg(kAno).arg(mes, 2, 10, QChar(u'0')).arg(DaysInMonth(kAno, mes));
    const int sueldo = consultar("SELECT cod_suel FROM nm_parco WHERE cod_empr = ?", {empresa}).value(0).value(0).toInt();
    QVector<int> columnas;
    for (const auto& r : consultar("SELECT cod_conc FROM nm_proto WHERE cod_empr = ? AND cod_prot = ? AND cod_conc <> ?"
                                   " ORDER BY ord_conc LIMIT 10",
                                   {empresa, prototipo, sueldo}))
        columnas << r[0].toInt();

    // The period's rows of one contract, in the order liquidations and concepts come.
    const QString delContrato = QStringLiteral(
        " WHERE cod_empr = ? AND cod_empl = ? AND nro_cont = ? AND cod_prov = ? AND fec_liqu >= ? AND fec_liqu <= ?");
    // The last base of each concept; the salary, each column, and "OTROS" as the sum of the
    // concepts without a column.
    auto bases = [&](const QVariantList& clave) {
        QMap<int, double> ultima;
        for (const auto& r : consultar("SELECT cod_conc, val_base FROM nm_baspr" + delContrato + " ORDER BY fec_liqu, cod_conc",
                                       clave))
            ultima[r[0].toInt()] = r[1].toDouble();
        return ultima;
    };
    std::vector<Fila> filas;
    for (const auto& c : consultar("SELECT a.cod_empl, a.nro_cont, b.ape_empl, b.nom_empl, a.ind_acti, a.fec_ingr, a.fec_deja"
                                   " FROM nm_contr a JOIN bi_emple b ON b.cod_empr = a.cod_empr AND b.cod_empl = a.cod_empl"
                                   " WHERE a.cod_empr = ?",
                                   {empresa})) {
        const QVariantList clave{empresa, c[0], c[1], provision, desde, hasta};
        const auto liquidada = consultar("SELECT val_liqu FROM nm_propa" + delContrato + " ORDER BY fec_liqu LIMIT 1", clave);
        if (liquidada.isEmpty()) continue;  // hidden
        Fila f;
        f.identificacion = QString::number(c[0].toLongLong());
        f.nombre = sinBlancosFinales(c[2].toString()) + u' ' + sinBlancosFinales(c[3].toString());
        f.provision = FormatFloat(QStringLiteral("#,##0.00"), liquidada[0][0].toDouble());
        const QMap<int, double> ultima = bases(clave);
        f.sueldo = FormatFloat(QStringLiteral("#,##0.00"), ultima.value(sueldo));
        for (int col : columnas) f.valores << FormatFloat(QStringLiteral("#,##0"), ultima.value(col));
        while (f.valores.size() < 10) f.valores << QStringLiteral("0");
        double otros = 0;
        for (auto it = ultima.cbegin(); it != ultima.cend(); ++it)
            if (it.key() != sueldo && !columnas.contains(it.key())) otros += it.value();
        f.valores << FormatFloat(QStringLiteral("#,##0"), otros);
        f.dias = QStringLiteral("30");
        f.ingreso = fechaCorta(c[5]);
        f.retiro = c[4].toString() == u"I" ? fechaCorta(c[6]) : QString();
        filas.push_back(f);
    }
    std::sort(filas.begin(), filas.end());
    return filas;
}

// ---- What the PDF shows ---------------------------------------------------------------

struct Celda {
    double izquierda, ancho;
};

QString palabrasEn(const QVector<PdfWord>& palabras, double arriba, double abajo, Celda celda) {
    QVector<PdfWord> dentro;
    for (const PdfWord& w : palabras) {
        const QPointF c = w.box.center();
        if (c.y() >= arriba && c.y() < abajo && c.x() >= kMargen + celda.izquierda &&
            c.x() < kMargen + celda.izquierda + celda.ancho)
            dentro << w;
    }
    std::sort(dentro.begin(), dentro.end(), [](const PdfWord& a, const PdfWord& b) {
        return std::pair(a.box.top(), a.box.left()) < std::pair(b.box.top(), b.box.left());
    });
    QStringList textos;
    for (const PdfWord& w : dentro) textos << w.text;
    return textos.join(u' ');
}

// Each data row starts with the identification (digits only) in the first cell, below the
// page header and the titles, above the footer.
std::vector<Fila> filasImpresas(const QVector<PdfPage>& paginas, std::vector<double>* alturas = nullptr) {
    static const QRegularExpression soloDigitos(QStringLiteral("^\\d{5,}$"));
    std::vector<Fila> filas;
    for (const PdfPage& p : paginas) {
        for (const PdfWord& w : p.words) {
            if (w.box.left() > kMargen + 25 || !soloDigitos.match(w.text).hasMatch()) continue;
            if (w.box.top() < kMargen + 33.9 || w.box.top() > p.heightMm - kMargen - 4) continue;
            const double arriba = w.box.top() - 0.3;  // the band's top: text starts 0.3 mm inside
            const double abajo = arriba + 9.0;
            if (alturas) alturas->push_back(arriba);
            Fila f;
            f.identificacion = palabrasEn(p.words, arriba, arriba + 4.9, {0, 25});
            f.nombre = palabrasEn(p.words, arriba + 4.9, abajo, {0, 63});
            f.sueldo = palabrasEn(p.words, arriba, arriba + 4.9, {25, 20});
            f.provision = palabrasEn(p.words, arriba, arriba + 4.9, {45, 18});
            for (double izquierda : kConceptos) f.valores << palabrasEn(p.words, arriba, abajo, {izquierda, 15});
            f.valores << palabrasEn(p.words, arriba, abajo, {213.1, 10});
            f.dias = palabrasEn(p.words, arriba, abajo, {223.3, 11});
            f.ingreso = palabrasEn(p.words, arriba, abajo, {234.5, 13});
            f.retiro = palabrasEn(p.words, arriba, abajo, {247.7, 13.7});
            filas.push_back(f);
        }
    }
    return filas;
}

class ReporteTest : public ReportDataTest {
protected:
    // Runs the report of company 1's contracts (plus condicion) for the month.
    void correr(int mes, int prototipo, int provision, const QString& condicion = {}) {
        seleccionar(kEmpresa, condicion);
        parametros(mes, QString::number(kAno), QString::number(prototipo), QString::number(provision));
        ASSERT_EQ(lanzar(), QStringList());
    }
};

TEST_F(ReporteTest, EveryPrintedRowMatchesTheFiguresComputedBySql) {
    const struct {
        const char* caso;
        int mes, prototipo, provision;
    } casos[] = {
        {"February, ten concepts, cesantías (two liquidations, repeated concept, half pesos)", 2, kPrototipo10, kCesantias},
        {"March, three concepts, vacaciones", 3, kPrototipo3, 4},
        {"January, twelve concepts, parafiscales", 1, kPrototipo12, 5},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.caso);
        correr(caso.mes, caso.prototipo, caso.provision);
        std::vector<Fila> impresas = filasImpresas(pdfWords(pdf()));
        std::sort(impresas.begin(), impresas.end());
        const std::vector<Fila> esperadas = filasEsperadas(kEmpresa, caso.mes, caso.prototipo, caso.provision);
        ASSERT_GT(esperadas.size(), 10u);
        ASSERT_EQ(impresas.size(), esperadas.size());
        for (size_t i = 0; i < esperadas.size(); ++i) EXPECT_EQ(impresas[i], esperadas[i]);
    }
}

TEST_F(ReporteTest, CellsSitWhereTheTemplatePutsThem) {
    correr(2, kPrototipo3, kCesantias);
    const QVector<PdfPage> paginas = pdfWords(pdf());
    ASSERT_FALSE(paginas.isEmpty());
    const PdfPage& p = paginas.first();
    EXPECT_NEAR(p.widthMm, 279.4, 0.2);
    EXPECT_NEAR(p.heightMm, 215.9, 0.2);
    auto primera = [&](const QString& texto) {
        for (const PdfWord& w : p.words)
            if (w.text == texto) return w.box;
        ADD_FAILURE() << "no word " << texto.toStdString();
        return QRectF();
    };
    // Texts start 0.5 mm inside their cell.
    const struct {
        const char* palabra;
        double izquierda;
    } celdas[] = {{"NOMBRES", 0.0}, {"ASIG.BASICA", 25.0}, {"CESANTIAS", 45.0}, {"HED", 62.9}, {"COMISION", 77.9},
                  {"AUXTRANS", 92.9}, {"TIEMPO", 223.4}, {"INDUSTRIAS", 40.0}, {"Usuario:", 60.0},
                  {"Nómina", 40.0}, {"Definición", 40.0}, {"Página:", 224.5}};
    for (const auto& c : celdas) {
        SCOPED_TRACE(c.palabra);
        EXPECT_NEAR(primera(QString::fromUtf8(c.palabra)).left(), kMargen + c.izquierda + 0.5, 0.3);
    }
    // "OTROS" heads its own column after the ten concept titles; the titles sit in the group
    // header, right under the page header.
    const QRectF nombres = primera(QStringLiteral("NOMBRES"));
    EXPECT_NEAR(nombres.center().y(), kMargen + 33.9 + 3.0, 0.8);
    EXPECT_NEAR(primera(QStringLiteral("Quorix")).left(), kMargen + 166.1 + 0.5, 0.3);
    EXPECT_NEAR(primera(QStringLiteral("QNmRprce")).right(), kMargen + 40.0 - 0.5, 0.3) << "right-aligned";
    EXPECT_NEAR(primera(QStringLiteral("QuoriX:")).bottom(), p.heightMm - kMargen, 1.5);

    // Hidden contracts take no space: row after row, 9 mm apart.
    std::vector<double> alturas;
    filasImpresas({p}, &alturas);
    ASSERT_GT(alturas.size(), 3u);
    std::sort(alturas.begin(), alturas.end());
    EXPECT_NEAR(alturas.front(), kMargen + 33.9 + 6.0, 0.3);
    for (size_t i = 1; i < alturas.size(); ++i) EXPECT_NEAR(alturas[i] - alturas[i - 1], 9.0, 0.05);
}

TEST_F(ReporteTest, TextsPrintInTheFontsOfTheTemplate) {
    correr(2, kPrototipo3, kCesantias, QStringLiteral(" and a.cod_empl = 99000001"));
    const QVector<PdfTextRun> textos = pdfTextRuns(pdf(), 1);
    const struct {
        const char* palabra;
        double puntos;
        bool negrita, cursiva;
    } casos[] = {
        {"INDUSTRIAS", 10, true, false}, {"NIT:", 8, true, false},        {"Nómina", 8, true, false},
        {"Definición", 8, true, false},  {"Página:", 6, true, false},     {"Hora:", 6, true, false},
        {"NOMBRES", 8, true, false},     {"ASIG.BASICA", 8, true, false}, {"CESANTIAS", 8, true, false},
        {"HED", 7, false, false},        {"OTROS", 7, false, false},      {"TIEMPO", 7, false, false},
        {"INGRESO", 7, false, false},    {"RET.", 8, false, false},       {"99000001", 7, false, false},
        {"GOMEZ", 7, false, false},      {"QuoriX:", 8, false, false},    {"Usuario:", 8, false, false},
        {"by", 8, false, false},         {"Software", 8, false, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.palabra);
        const auto texto = std::find_if(textos.begin(), textos.end(), [&](const PdfTextRun& t) {
            return t.text.split(u' ').contains(QString::fromUtf8(c.palabra));
        });
        ASSERT_NE(texto, textos.end());
        EXPECT_NEAR(texto->sizePt, c.puntos, 0.5);
        EXPECT_EQ(texto->bold, c.negrita);
        EXPECT_EQ(texto->italic, c.cursiva);
    }
}

TEST_F(ReporteTest, ThePdfCarriesTheExportSettingsOfTheReport) {
    correr(2, kPrototipo3, kCesantias, QStringLiteral(" and a.cod_empl = 99000001"));
    const QHash<QString, QString> info = pdfInfo(pdf());
    EXPECT_EQ(info.value(QStringLiteral("Author")), u"FastReport");
    EXPECT_EQ(info.value(QStringLiteral("Subject")), u"FastReport PDF export");
    EXPECT_EQ(info.value(QStringLiteral("Title")), u"Reporte de Bases de Aportes y Provisiones");
    EXPECT_EQ(info.value(QStringLiteral("Encrypted")), u"no") << "printing, changes, copying and notes all allowed";
    QFile archivo(pdf());
    ASSERT_TRUE(archivo.open(QIODevice::ReadOnly));
    const QByteArray bytes = archivo.readAll();
    EXPECT_TRUE(bytes.contains("/PrintScaling /None"));
    EXPECT_FALSE(bytes.contains("/Outlines")) << "no outline";
}

TEST_F(ReporteTest, ALongReportRepeatsTitlesAndFooterOnEveryPage) {
    correr(2, kPrototipo3, kCesantias);
    const QStringList paginas = pdfLayoutPages(pdf());
    ASSERT_GE(paginas.size(), 2);
    for (int i = 0; i < paginas.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        const QString& texto = paginas[i];
        EXPECT_EQ(texto.count(QStringLiteral("NOMBRES")), 1) << "the titles, once per page";
        EXPECT_EQ(texto.count(QStringLiteral("QuoriX: QNmRprce")), 1);
        EXPECT_EQ(texto.count(QStringLiteral("Usuario: demo")), 1);
        EXPECT_TRUE(texto.contains(QStringLiteral("Página: %1").arg(i + 1)));
        EXPECT_TRUE(texto.contains(QStringLiteral("INDUSTRIAS ANDINAS S.A.S.")));
        EXPECT_TRUE(texto.contains(QStringLiteral("NIT: 900123456")));
        // The titles come before the first row: right after the page header.
        EXPECT_LT(texto.indexOf(QStringLiteral("NOMBRES")), texto.indexOf(QRegularExpression(QStringLiteral("\\b\\d{8}\\b"))));
    }
    const std::vector<Fila> filas = filasImpresas(pdfWords(pdf()));
    EXPECT_EQ(filas.size(), filasEsperadas(kEmpresa, 2, kPrototipo3, kCesantias).size());
}

TEST_F(ReporteTest, WithoutAnyContractToPrintOnlyTheTitlesPrint) {
    // Company 2's contracts, run for company 1: none has a provision of company 1.
    seleccionar(kOtraEmpresa);
    parametros(2, QString::number(kAno), QString::number(kPrototipo3), QString::number(kCesantias));
    ASSERT_EQ(lanzar(), QStringList());
    const QStringList paginas = pdfLayoutPages(pdf());
    ASSERT_EQ(paginas.size(), 1);
    EXPECT_TRUE(paginas[0].contains(QStringLiteral("NOMBRES")));
    EXPECT_TRUE(filasImpresas(pdfWords(pdf())).empty());
}

// The existence check counts the current company's provisions only: the month company 2 alone
// liquidated is refused for company 1 (see the validation tests) and prints for company 2.
TEST_F(ReporteTest, TheMonthOfAnotherCompanyPrintsForThatCompany) {
    cargar(kOtraEmpresa);
    seleccionar(kOtraEmpresa);
    parametros(kMesSoloOtraEmpresa, QString::number(kAno), QString::number(kPrototipo3), QString::number(kCesantias));
    ASSERT_EQ(lanzar(), QStringList());
    EXPECT_EQ(filasImpresas(pdfWords(pdf())).size(), 1u);
}

// The cells of a data row, in the band's coordinates (mm).
const struct CeldaDeFila {
    const char* nombre;
    QRectF marco;
} kCeldasDeFila[] = {
    {"identification", {0.0, 0.0, 25.0, 5.0}}, {"name", {0.0, 4.9, 63.0, 4.0}},
    {"salary", {25.0, 0.0, 20.0, 5.0}},        {"provision", {45.0, 0.0, 18.0, 5.0}},
    {"concept 1", {62.9, 0, 15, 9}},           {"concept 2", {77.9, 0, 15, 9}},
    {"concept 3", {92.9, 0, 15, 9}},           {"concept 4", {107.9, 0, 15, 9}},
    {"concept 5", {122.9, 0, 15, 9}},          {"concept 6", {137.9, 0, 15, 9}},
    {"concept 7", {152.9, 0, 15, 9}},          {"concept 8", {167.9, 0, 15, 9}},
    {"concept 9", {182.9, 0, 15, 9}},          {"concept 10", {197.9, 0, 15, 9}},
    {"OTROS", {213.1, 0, 10, 9}},              {"worked days", {223.3, 0, 11, 9}},
    {"hire date", {234.5, 0, 13, 9}},          {"retirement date", {247.7, 0, 13, 9}},
};

// The texts of each cell of every data row, by cell name; every word checked to lie inside
// the frame of the cell its centre is in.
std::vector<QMap<QString, QString>> celdasDentroDeSusMarcos(const QVector<PdfPage>& paginas) {
    static const QRegularExpression soloDigitos(QStringLiteral("^\\d{5,}$"));
    constexpr double kTolerancia = 0.05;
    std::vector<QMap<QString, QString>> filas;
    for (const PdfPage& p : paginas) {
        for (const PdfWord& id : p.words) {
            if (id.box.left() > kMargen + 25 || !soloDigitos.match(id.text).hasMatch()) continue;
            if (id.box.top() < kMargen + 33.9 || id.box.top() > p.heightMm - kMargen - 4) continue;
            const QPointF banda(kMargen, id.box.top() - 0.3);
            QMap<QString, QString> fila;
            for (const PdfWord& w : p.words) {
                if (w.box.center().y() < banda.y() || w.box.center().y() >= banda.y() + 9.0) continue;
                for (const CeldaDeFila& celda : kCeldasDeFila) {
                    const QRectF marco = celda.marco.translated(banda);
                    if (!marco.contains(w.box.center())) continue;
                    EXPECT_TRUE(marco.adjusted(-kTolerancia, -kTolerancia, kTolerancia, kTolerancia).contains(w.box))
                        << w.text.toStdString() << " overruns the " << celda.nombre << " cell of row " << id.text.toStdString();
                    QString& texto = fila[QString::fromLatin1(celda.nombre)];
                    texto += (texto.isEmpty() ? QString() : QStringLiteral(" ")) + w.text;
                    break;
                }
            }
            filas.push_back(fila);
        }
    }
    return filas;
}

// Every figure stays inside its cell's frame and is never cut: its font shrinks, a date with a
// time wraps at its blank, a number that cannot fit prints as '#'.
TEST_F(ReporteTest, EveryFigureFitsItsCellOrPrintsAsHashes) {
    const QString hashes = QStringLiteral("#+");
    const struct {
        const char* caso;
        int mes, prototipo;
        QMap<QString, QString> esperadas;  // cell name: its text, or "#+" for a fill of '#'
    } casos[] = {
        {"ten columns, wide figures", kMesGrande, kPrototipo10,
         {{"name", "DE LA TORRE ZULUAGA MEJIA ANA MARIA DEL PILAR ROSA"},
          {"salary", "1.234.567.890.123,45"},
          {"provision", "123.456.789.012,34"},
          {"concept 1", "1.234.567"},
          {"concept 2", "9.876.543.210"},
          {"concept 5", hashes},
          {"concept 7", "123.456.789.012"},
          {"OTROS", "7.654.321"},
          {"hire date", "1/07/2019 08:15:00"},
          {"retirement date", "28/05/2024 17:45:30"}}},
        {"three columns, wide figures", kMesGrande, kPrototipo3,
         {{"concept 1", "1.234.567"}, {"concept 2", hashes}, {"concept 3", "123.456.789.012"}, {"OTROS", hashes}}},
        {"ten columns, the demo's figures", 2, kPrototipo10, {}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.caso);
        correr(caso.mes, caso.prototipo, kCesantias);
        const std::vector<QMap<QString, QString>> filas = celdasDentroDeSusMarcos(pdfWords(pdf()));
        ASSERT_FALSE(filas.empty());
        if (caso.esperadas.isEmpty()) continue;
        ASSERT_EQ(filas.size(), 1u);
        for (auto it = caso.esperadas.cbegin(); it != caso.esperadas.cend(); ++it) {
            const QString impreso = filas[0].value(it.key());
            if (it.value() == hashes)
                EXPECT_TRUE(QRegularExpression(QStringLiteral("^#+$")).match(impreso).hasMatch())
                    << it.key().toStdString() << ": " << impreso.toStdString();
            else
                EXPECT_EQ(impreso.toStdString(), it.value().toStdString()) << it.key().toStdString();
        }
    }
}

// The run date and time of the page header vary; the rest is fixed.
QString sinFechaNiHora(QString texto) {
    texto.replace(QRegularExpression(QStringLiteral("Fecha: \\S+")), QStringLiteral("Fecha: <fecha>"));
    texto.replace(QRegularExpression(QStringLiteral("Hora: \\S+")), QStringLiteral("Hora: <hora>"));
    return texto;
}

// The preview, its export and the batch draw the same pages: one run of the engine, no band
// the batch does not print. Both select as the user does without criteria (the
// query-by-example button holds the selection to the current company, so no title band of
// another company's hidden rows follows the last employee).
TEST_F(ReporteTest, ThePdfExportedFromThePreviewHasTheTextOfTheBatchPdf) {
    auto seleccionarSinCriterios = [this] {
        ASSERT_TRUE(Application()->Dispatch([this] { ventana()->DBQbe1->QqueryCriteria({}); }));
    };
    seleccionarSinCriterios();
    parametros(2, QString::number(kAno), QString::number(kPrototipo3), QString::number(kCesantias));
    ASSERT_EQ(lanzar(), QStringList());
    const QStringList lote = pdfLayoutPages(pdf());
    ASSERT_GE(lote.size(), 2);

    const QString desdeVista = QDir(QFileInfo(pdf()).absolutePath()).filePath(QStringLiteral("desde-la-vista.pdf"));
    seleccionarSinCriterios();
    ReportPreviewTarget::setInteractive();
    QString error = QStringLiteral("the preview did not open");
    QTimer exportar;
    exportar.setInterval(20);
    QObject::connect(&exportar, &QTimer::timeout, [&] {
        auto* vista = qobject_cast<ReportPreview*>(QApplication::activeModalWidget());
        if (vista == nullptr) return;
        exportar.stop();
        error.clear();
        if (!vista->exportPdf(desdeVista, &error) && error.isEmpty()) error = QStringLiteral("export failed");
        vista->reject();
    });
    exportar.start();
    ventana()->BitBtnPrelimin->click();
    exportar.stop();
    ASSERT_EQ(mensajes(), QStringList());
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QStringList vista = pdfLayoutPages(desdeVista);
    ASSERT_EQ(vista.size(), lote.size());
    for (int i = 0; i < lote.size(); ++i) EXPECT_EQ(sinFechaNiHora(vista[i]).toStdString(), sinFechaNiHora(lote[i]).toStdString()) << "page " << i + 1;
}

TEST_F(ReporteTest, ASmallReportReadsAsTheExpectedText) {
    // The written contracts: two liquidations, repeated concept, half pesos, retirement cases.
    correr(2, kPrototipo3, kCesantias, QStringLiteral(" and a.cod_empl = 99000001"));
    const QStringList paginas = pdfLayoutPages(pdf());
    ASSERT_EQ(paginas.size(), 1);
    const QString obtenido = sinFechaNiHora(paginas[0]);
    const QString archivo = QStringLiteral(REPORT_DATA_EXPECTED_DIR "/contratos-casos-febrero.txt");
    if (qEnvironmentVariableIsSet("QX_UPDATE_EXPECTED")) {
        QFile salida(archivo);
        ASSERT_TRUE(salida.open(QIODevice::WriteOnly));
        salida.write(obtenido.toUtf8());
    }
    QFile esperado(archivo);
    ASSERT_TRUE(esperado.open(QIODevice::ReadOnly)) << archivo.toStdString();
    EXPECT_EQ(obtenido.toStdString(), QString::fromUtf8(esperado.readAll()).toStdString());
}

}  // namespace
