// The report "Reporte de Bases de Aportes y Provisiones" (frxRRPrCe), built in code: Letter
// landscape, page header with the company's logo, name and tax number, column titles in a
// group header (page 1) and a column header (later pages), one data band per employee contract
// (hidden when the contract has no provision in the period), a page footer with the program
// code and the user, the settings of its PDF export, and the run's rows for the spreadsheet
// exports (the printed cells of each contract, a sheet per company). Called once, by the data
// module's constructor; the figures come from the report texts through frxRRPrCeGetValue.
#include "report_data/DNmRPrCe.h"

#include "host/framework/SClientDataSet.h"
#include "host/framework/TfrxDBDataset.h"
#include "platform/report/TfrxReport.h"
#include "report_data/TrazaBases.h"

#include <tuple>

namespace {

const QColor kGris(240, 240, 240);
constexpr double kAltoTitulos = 6.0;

// The left edges of the ten concept columns, mm.
constexpr double kColumnasConcepto[10] = {62.9, 77.9, 92.9, 107.9, 122.9, 137.9, 152.9, 167.9, 182.9, 197.9};

ReportFont arial(double size, unsigned char style = ReportFont::Regular) {
    ReportFont font;
    font.sizePt = size;
    font.style = style;
    return font;
}

ReportObject& texto(ReportBand& band, const QString& name, QRectF rect, const QString& text, const ReportFont& font,
                    unsigned char frames = FrameNone, HAlign hAlign = HAlign::Left, VAlign vAlign = VAlign::Top) {
    ReportObject& object = band.addText(name, rect, text);
    object.font = font;
    object.frameSides = frames;
    object.hAlign = hAlign;
    object.vAlign = vAlign;
    return object;
}

void encabezadoPagina(ReportTemplate& report) {
    ReportBand& band = report.addBand(BandKind::PageHeader, QStringLiteral("PageHeader1"), 33.9);
    band.stretched = true;

    ReportObject& logo = band.addPicture(QStringLiteral("PicLogo"), {0.0, 0.0, 40.0, 25.0}, QStringLiteral("QryGnEmpre"),
                                         QStringLiteral("BMP_REPO"));
    logo.center = true;
    logo.transparent = false;

    const ReportFont negrita8 = arial(8, ReportFont::Bold);
    texto(band, QStringLiteral("MemNomEmpr"), {40.0, 3.0, 210.4, 5.0}, QStringLiteral("[QryGnEmpre.\"NOM_EMPR\"]"),
          arial(10, ReportFont::Bold))
        .stretchMode = StretchMode::MaxHeight;
    texto(band, QStringLiteral("MemNitEmpr"), {164.5, 8.0, 50.0, 4.0}, QStringLiteral("NIT: [QryGnEmpre.\"NIT_EMPR\"]"),
          negrita8)
        .shiftMode = ShiftMode::WhenOverlapped;
    for (auto [name, top, text] : {std::tuple{"MemTitulo", 12.0, "Nómina - Reporte de Bases de Aportes y Provisiones"},
                                   std::tuple{"MemDefinicion", 16.0, "Definición : Reporte de Bases de Aportes y Provisiones"}}) {
        ReportObject& object = texto(band, QString::fromLatin1(name), {40.0, top, 120.0, 4.0}, QString::fromUtf8(text), negrita8);
        object.shiftMode = ShiftMode::WhenOverlapped;
        object.stretchMode = StretchMode::MaxHeight;
    }

    const ReportFont negrita6 = arial(6, ReportFont::Bold);
    for (auto [name, top, text] : {std::tuple{"MemPagina", 8.0, "Página: [PAGE#]"}, std::tuple{"MemFecha", 12.0, "Fecha: [DATE]"},
                                   std::tuple{"MemHora", 16.0, "Hora: [TIME]"}})
        texto(band, QString::fromLatin1(name), {224.5, top, 26.0, 4.0}, QString::fromUtf8(text), negrita6, FrameNone,
              HAlign::Left, VAlign::Center);
}

// The column titles, the same in the column header and the group header.
void titulosColumnas(ReportBand& band) {
    auto titulo = [&band](const QString& name, double left, double width, const QString& text, const ReportFont& font,
                          unsigned char frames, HAlign hAlign = HAlign::Left) {
        ReportObject& object =
            texto(band, name, {left, 0.0, width, kAltoTitulos}, text, font, frames, hAlign, VAlign::Center);
        object.fill = kGris;
    };
    const ReportFont negrita8 = arial(8, ReportFont::Bold);
    const ReportFont normal7 = arial(7);
    titulo(QStringLiteral("TitNombres"), 0.0, 25.0, QStringLiteral("NOMBRES"), negrita8, FrameLeft | FrameTop | FrameBottom);
    titulo(QStringLiteral("TitAsigBasica"), 25.0, 20.0, QStringLiteral("ASIG.BASICA"), negrita8, FrameTop | FrameBottom);
    titulo(QStringLiteral("TitCesantias"), 45.0, 18.0, QStringLiteral("CESANTIAS"), negrita8,
           FrameRight | FrameTop | FrameBottom);
    for (int i = 0; i < 10; ++i) {
        const QString numero = QStringLiteral("%1").arg(i + 1, 2, 10, QChar(u'0'));
        titulo(QStringLiteral("TitNom") + numero, kColumnasConcepto[i], 15.0, QStringLiteral("[QRLblNom%1]").arg(numero),
               normal7, FrameAll);
        band.objects.back()->fit = TextFit::Shrink;  // an abbreviation of up to 8 wide letters
    }
    titulo(QStringLiteral("TitOtros"), 213.1, 10.0, QStringLiteral("OTROS"), normal7, FrameAll);
    titulo(QStringLiteral("TitTiempo"), 223.4, 11.0, QStringLiteral("TIEMPO"), normal7, FrameRight | FrameTop | FrameBottom);
    titulo(QStringLiteral("TitFecIngr"), 234.6, 13.0, QStringLiteral("FECHA\r\nINGRESO"), normal7, FrameAll, HAlign::Center);
    titulo(QStringLiteral("TitFecReti"), 247.8, 13.0, QStringLiteral("FECHA\r\nRET."), arial(8),
           FrameRight | FrameTop | FrameBottom, HAlign::Center);
}

// Every figure of a row fits its cell, on screen, on paper and in the PDF: its font shrinks
// (down to 5 points), then a date with a time or a name wraps at a blank within the cell; a
// figure that still cannot fit prints as a fill of '#', never as a part of it.
void datosEmpleado(ReportBand& band) {
    const ReportFont normal7 = arial(7);
    auto figura = [](ReportObject& object, TextFit fit = TextFit::Figure) -> ReportObject& {
        object.fit = fit;
        return object;
    };
    figura(texto(band, QStringLiteral("MemCodEmpl"), {0.0, 0.0, 25.0, 5.0}, QStringLiteral("[QryNmContr.\"cod_empl\"]"),
                 normal7, FrameLeft | FrameTop));
    figura(texto(band, QStringLiteral("MemNomEmpl"), {0.0, 4.9, 63.0, 4.0}, QStringLiteral("[QRLblNomEmpl]"), normal7,
                 FrameLeft | FrameRight | FrameBottom),
           TextFit::Shrink);
    figura(texto(band, QStringLiteral("MemValSuel"), {25.0, 0.0, 20.0, 5.0}, QStringLiteral("[QRLblValSuel]"), normal7,
                 FrameTop));
    figura(texto(band, QStringLiteral("MemValProv"), {45.0, 0.0, 18.0, 5.0}, QStringLiteral("[QRLblValProv]"), normal7,
                 FrameRight | FrameTop));

    auto celda = [&](const QString& name, double left, double width, const QString& text) {
        figura(texto(band, name, {left, 0.0, width, 9.0}, text, normal7, FrameRight | FrameTop | FrameBottom,
                     HAlign::Center, VAlign::Center))
            .wordWrap = false;
    };
    for (int i = 0; i < 10; ++i) {
        const QString numero = QStringLiteral("%1").arg(i + 1, 2, 10, QChar(u'0'));
        celda(QStringLiteral("MemVal") + numero, kColumnasConcepto[i], 15.0, QStringLiteral("[QRLblVal%1]").arg(numero));
    }
    celda(QStringLiteral("MemVal11"), 213.1, 10.0, QStringLiteral("[QRLblVal11]"));
    celda(QStringLiteral("MemDiaTrab"), 223.3, 11.0, QStringLiteral("[QRLblDiaTrab]"));
    celda(QStringLiteral("MemFecIngr"), 234.5, 13.0, QStringLiteral("[QryNmContr.\"fec_ingr\"]"));
    celda(QStringLiteral("MemFecReti"), 247.7, 13.0, QStringLiteral("[QRLblFecReti]"));
}

// The rows of the spreadsheet exports: the data band's cells, under the run's column titles.
void filasExportacion(ReportTableDesign& tabla) {
    tabla.name = QStringLiteral("Reporte de Bases de Aportes y Provisiones");
    tabla.groupLabel = QStringLiteral("Empresa");
    tabla.groupCaption = TextExpression(QStringLiteral("[QryGnEmpre.\"NOM_EMPR\"]"));
    const QString pesos = QStringLiteral("#,##0.00"), enteros = QStringLiteral("#,##0"), fecha = QStringLiteral("dd/mm/yyyy");
    tabla.addColumn(QStringLiteral("IDENTIFICACION"), QStringLiteral("[QryNmContr.\"cod_empl\"]"), ColumnKind::Text);
    tabla.addColumn(QStringLiteral("NOMBRES"), QStringLiteral("[QRLblNomEmpl]"), ColumnKind::Text);
    tabla.addColumn(QStringLiteral("ASIG.BASICA"), QStringLiteral("[QRLblValSuel]"), ColumnKind::Number, pesos);
    tabla.addColumn(QStringLiteral("CESANTIAS"), QStringLiteral("[QRLblValProv]"), ColumnKind::Number, pesos);
    for (int i = 1; i <= 10; ++i) {
        const QString numero = QStringLiteral("%1").arg(i, 2, 10, QChar(u'0'));
        tabla.addColumn(QStringLiteral("[QRLblNom%1]").arg(numero), QStringLiteral("[QRLblVal%1]").arg(numero),
                        ColumnKind::Number, enteros);
    }
    tabla.addColumn(QStringLiteral("OTROS"), QStringLiteral("[QRLblVal11]"), ColumnKind::Number, enteros);
    tabla.addColumn(QStringLiteral("TIEMPO"), QStringLiteral("[QRLblDiaTrab]"), ColumnKind::Number);
    tabla.addColumn(QStringLiteral("FECHA INGRESO"), QStringLiteral("[QryNmContr.\"fec_ingr\"]"), ColumnKind::Date, fecha);
    tabla.addColumn(QStringLiteral("FECHA RET."), QStringLiteral("[QRLblFecReti]"), ColumnKind::Date, fecha);
    tabla.setHeader(QStringLiteral("Empresa"),
                    QStringLiteral("[QryGnEmpre.\"NOM_EMPR\"] - NIT: [QryGnEmpre.\"NIT_EMPR\"]"));
}

void piePagina(ReportTemplate& report) {
    ReportBand& band = report.addBand(BandKind::PageFooter, QStringLiteral("PageFooter1"), 4.0);
    const ReportFont normal8 = arial(8);
    texto(band, QStringLiteral("MemPrograma"), {0.0, 0.0, 40.0, 4.0}, QStringLiteral("QuoriX: [gStNomProg]"), normal8,
          FrameNone, HAlign::Right);
    texto(band, QStringLiteral("MemUsuario"), {60.0, 0.0, 50.0, 4.0}, QStringLiteral("Usuario: [gStCodUsua]"), normal8);
    texto(band, QStringLiteral("MemMarca"), {166.1, 0.0, 50.0, 4.0}, QStringLiteral("Quorix by Velinda"), normal8);
    texto(band, QStringLiteral("MemFabricante"), {216.1, 0.0, 36.0, 4.0}, QStringLiteral("Velinda Software"),
          arial(8, ReportFont::Italic));
}

}  // namespace

void TDtmNmRPrCe::crearReporte() {
    report_ = std::make_unique<TfrxReport>();
    frxRRPrCe = report_.get();
    ReportTemplate& report = frxRRPrCe->Template();
    report.name = QStringLiteral("Reporte de Bases de Aportes y Provisiones");
    report.page.paperWidthMm = 215.9;
    report.page.paperHeightMm = 279.4;
    report.page.orientation = PageSettings::Landscape;
    report.page.leftMargin = report.page.topMargin = report.page.rightMargin = report.page.bottomMargin = 10.0;

    report.Variables.declare(QStringLiteral(" Globales"), {QStringLiteral("gStCodUsua"), QStringLiteral("gStNomProg")});
    QStringList reporte{QStringLiteral("gSmCodEmpr"), QStringLiteral("QRLblNomEmpl"), QStringLiteral("QRLblValSuel"),
                        QStringLiteral("QRLblValProv")};
    for (int i = 1; i <= 10; ++i) reporte << QStringLiteral("QRLblNom%1").arg(i, 2, 10, QChar(u'0'));
    for (int i = 1; i <= 11; ++i) reporte << QStringLiteral("QRLblVal%1").arg(i, 2, 10, QChar(u'0'));
    reporte << QStringLiteral("QRLblDiaTrab") << QStringLiteral("QRLblFecReti");
    report.Variables.declare(QStringLiteral(" Reporte"), reporte);

    encabezadoPagina(report);

    ReportBand& columnHeader = report.addBand(BandKind::ColumnHeader, QStringLiteral("ColumnHeader1"), kAltoTitulos);
    titulosColumnas(columnHeader);
    columnHeader.Visible = false;

    ReportBand& groupHeader = report.addBand(BandKind::GroupHeader, QStringLiteral("GroupHeader1"), kAltoTitulos);
    titulosColumnas(groupHeader);
    groupHeader.setCondition(QStringLiteral("[QryNmContr.\"cod_empr\"]"));
    // GroupHeader1OnAfterPrint: from here on every page starts with the column titles.
    groupHeader.OnAfterPrint = [](ReportTemplate& r) { r.FindBand(QStringLiteral("ColumnHeader1"))->Visible = true; };
    groupHeader.setOutlineText(QStringLiteral("[QryGnEmpre.\"NOM_EMPR\"]"));

    ReportBand& masterData = report.addBand(BandKind::MasterData, QStringLiteral("MasterData1"), 9.0);
    masterData.datasetName = QStringLiteral("QryNmContr");
    // The printed contract joins the run's trace; its band is marked with the contract's key.
    masterData.RowKey = [this] { return traza_->impreso(); };
    datosEmpleado(masterData);
    // MasterData1OnBeforePrint: contracts without provision in the period take no space.
    masterData.OnBeforePrint = [this](ReportTemplate& r) {
        r.FindBand(QStringLiteral("MasterData1"))->Visible =
            QryNmContr->FieldByName(QStringLiteral("DtfMostrar"))->AsBoolean();
    };

    piePagina(report);
    filasExportacion(report.table);

    frxDBQryGnEmpre = new TfrxDBDataset(this);
    frxDBQryGnEmpre->setObjectName(QStringLiteral("frxDBQryGnEmpre"));
    frxDBQryGnEmpre->UserName = QStringLiteral("QryGnEmpre");
    frxDBQryGnEmpre->SetDataSet(QryGnEmpre);
    frxDBQryNmContr = new TfrxDBDataset(this);
    frxDBQryNmContr->setObjectName(QStringLiteral("frxDBQryNmContr"));
    frxDBQryNmContr->UserName = QStringLiteral("QryNmContr");
    frxDBQryNmContr->SetDataSet(QryNmContr);
    frxRRPrCe->AddDataset(frxDBQryGnEmpre);
    frxRRPrCe->AddDataset(frxDBQryNmContr);

    // PDF export from the preview: the document's author and subject, images at quality 95,
    // flattened onto white, and viewers told not to scale the pages when printing.
    PdfExportSettings& pdf = frxRRPrCe->PdfSettings;
    pdf.author = QStringLiteral("FastReport");
    pdf.subject = QStringLiteral("FastReport PDF export");
    pdf.imageQuality = 95;
    pdf.transparency = false;
    pdf.printScalingNone = true;

    frxRRPrCe->OnGetValue = [this](const QString& VarName, Variant& Value) { frxRRPrCeGetValue(VarName, Value); };
}
