// Recording what went into each printed contract of a run and handing it to the prepared
// report (see TrazaBases.h).
#include "report_data/TrazaBases.h"

#include "platform/report/PreparedReport.h"
#include "platform/rtl/NumberFormat.h"
#include "report_data/ReportTexts.h"

#include <QDataStream>

// Gathers the base rows of one contract at a time and, when that contract is printed, turns them
// into a trace entry and table lines. iniciarCorrida opens a run; each contract then goes through
// empezarContrato, base for each row and cerrarContrato, in that order, before the data band's
// RowKey calls impreso. The contract in progress lives in actual_, while finished ones pile up in
// traza_ and lineas_ until entregar moves them into the prepared report and returns a hash of the
// run.
const QString TrazaBases::kTablaBases = QStringLiteral("Bases");

namespace {

const QString kPesos = QStringLiteral("#,##0.00");
const QString kFecha = QStringLiteral("dd/mm/yyyy");

PreparedCell texto(const QString& text) { return {text, 0, false}; }
// The cell carries both the formatted text and the raw number; an empty format falls back to "0",
// so code 12 reads "12".
PreparedCell numero(double value, const QString& format) {
    return {FormatFloat(format.isEmpty() ? QStringLiteral("0") : format, value), value, true};
}
PreparedCell fecha(TDateTime value) { return {DateToStr(value), value, true}; }

// The figures of the row as printed: the report texts under their column titles (the columns
// of the run's concepts; the others always show "0").
TraceFigures cifrasImpresas() {
    // Reads the global report texts, so it must run while they still hold this contract's figures.
    TraceFigures cifras{{QStringLiteral("ASIG.BASICA"), QRLblValSuel}, {QStringLiteral("CESANTIAS"), QRLblValProv}};
    for (size_t i = 0; i < kQRLblNom.size(); ++i) {
        const QString titulo = kQRLblNom[i]->trimmed();
        if (!titulo.isEmpty()) cifras.emplace_back(titulo, *kQRLblVal[i]);  // a column without a concept shows "0"
    }
    // Value 11 has no partner among the ten titles, so it is added outside the loop under a fixed
    // one.
    cifras.emplace_back(QStringLiteral("OTROS"), *kQRLblVal[10]);
    cifras.emplace_back(QStringLiteral("TIEMPO"), QRLblDiaTrab);
    cifras.emplace_back(QStringLiteral("FECHA RET."), QRLblFecReti);
    return cifras;
}

}  // namespace

void TrazaBases::iniciarCorrida(const QList<AConce*>& conceptos, int codSuel) {
    columnas_.clear();
    // Codes and titles are copied in list order; a base's lugar.elemento is later used as an index
    // into this list.
    for (const AConce* concepto : conceptos) columnas_.push_back({concepto->CodConc, concepto->AbrConc.trimmed()});
    codSuel_ = codSuel;
    actual_ = {};
    cerrado_ = false;
    traza_ = {};
    lineas_ = {};
}

void TrazaBases::empezarContrato(double codEmpl, const QString& nroCont, double valProv, TDateTime fecLiqu) {
    actual_ = {};
    actual_.codEmpl = codEmpl;
    actual_.nroCont = nroCont;
    actual_.valProv = valProv;
    actual_.fecProv = fecLiqu;
    // Until cerrarContrato runs, impreso returns an empty key and records nothing.
    cerrado_ = false;
}

void TrazaBases::base(int codConc, const QString& nomConc, double valBase, TDateTime fecLiqu, UbicacionBase lugar) {
    // A later row of the same concept replaces the earlier one wherever it went.
    for (Base& anterior : actual_.bases)
        if (anterior.codConc == codConc) anterior.reemplazada = true;
    // Added after the loop, so the newest row of a concept is the one left unmarked. With 100 and
    // then 120 for the same concept, both keep a line in the table, but only 120 can count towards
    // OTROS.
    actual_.bases.push_back({codConc, nomConc.trimmed(), valBase, fecLiqu, lugar, false});
}

void TrazaBases::cerrarContrato(const DatosContrato& datos) {
    actual_.datos = datos;
    // The figures are copied now because the next contract overwrites the shared texts.
    actual_.cifras = cifrasImpresas();
    cerrado_ = true;
}

// Gives the band its mark and the trace entry its key, so both must come from here to match, for
// example "1020/7".
QString TrazaBases::clave(const Contrato& contrato) {
    return contrato.datos.identificacion + u'/' + contrato.nroCont.trimmed();
}

QString TrazaBases::impreso() {
    if (!cerrado_) return {};
    // The entry is added before its lines, so the current size is the index of its first one. With
    // 12 lines stored and 3 bases, it gets firstLine 12 and lineCount 3, and the next contract
    // starts at 15.
    traza_.entries.push_back(entrada(actual_, int(lineas_.size())));
    for (const Base& base : actual_.bases) lineas_.push_back(linea(actual_, base));
    return clave(actual_);
}

QString TrazaBases::columna(const UbicacionBase& lugar) const {
    switch (lugar.lugar) {
    case LugarBase::Sueldo: return QStringLiteral("ASIG.BASICA");
    case LugarBase::Otros: return QStringLiteral("OTROS");
    case LugarBase::Columna:
        // elemento counts from 0 and must lie within columnas_; the text counts from 1, so
        // elemento 2 shows as "columna 3".
        return QStringLiteral("%1 (columna %2)").arg(columnas_[size_t(lugar.elemento)].titulo).arg(lugar.elemento + 1);
    case LugarBase::SinLugar: break;
    }
    return QStringLiteral("sin columna");
}

std::vector<PreparedCell> TrazaBases::linea(const Contrato& contrato, const Base& base) const {
    QString regla;
    // Tested first because a replaced row still holds the place it was given.
    if (base.reemplazada)
        regla = QStringLiteral("Reemplazada por una fila posterior del mismo concepto");
    else if (base.lugar.lugar == LugarBase::Sueldo)
        regla = QStringLiteral("Base salarial (concepto del sueldo básico)");
    else if (base.lugar.lugar == LugarBase::Columna)
        regla = QStringLiteral("Columna propia del concepto");
    else if (base.lugar.lugar == LugarBase::Otros)
        regla = QStringLiteral("Suma de OTROS: concepto sin columna propia");
    else
        regla = QStringLiteral("Sin lugar: no hay columnas");
    // The cells must follow the column order set up in entregar; the first three are its key
    // columns.
    return {texto(contrato.datos.identificacion),
            texto(contrato.nroCont.trimmed()),
            texto(contrato.datos.nombre),
            numero(base.codConc, {}),
            texto(base.nomConc),
            numero(base.valBase, kPesos),
            fecha(base.fecLiqu),
            texto(base.reemplazada ? QString() : columna(base.lugar)),
            texto(regla)};
}

TraceEntry TrazaBases::entrada(const Contrato& contrato, int primeraLinea) const {
    TraceEntry entry;
    entry.key = clave(contrato);
    // The three-argument arg fills all places in one pass, so a "%1" inside a name is left as it
    // is.
    entry.caption = QStringLiteral("%1 - %2, contrato %3")
                        .arg(contrato.datos.identificacion, contrato.datos.nombre, contrato.nroCont.trimmed());
    entry.figures = contrato.cifras;
    entry.notes << QStringLiteral("Provisión liquidada (CESANTIAS): %1, liquidada el %2")
                       .arg(FormatFloat(kPesos, contrato.valProv), DateToStr(contrato.fecProv));
    QStringList sumandos;
    double otros = 0;
    for (const Base& base : contrato.bases)
        if (!base.reemplazada && base.lugar.lugar == LugarBase::Otros) {
            // Bases of 1000 for concept 12 and 500 for concept 15 give the terms 1000 (12) + 500
            // (15) and the total 1500, each amount with its thousands separators.
            sumandos << QStringLiteral("%1 (%2)").arg(FormatFloat(QStringLiteral("#,##0"), base.valBase)).arg(base.codConc);
            otros += base.valBase;
        }
    entry.notes << (sumandos.isEmpty() ? QStringLiteral("OTROS = 0: ningún concepto sin columna propia")
                                       : QStringLiteral("OTROS = %1 = %2")
                                             .arg(sumandos.join(QStringLiteral(" + ")), FormatFloat(QStringLiteral("#,##0"), otros)));
    entry.firstLine = primeraLinea;
    // Replaced rows count too, since impreso writes a line for them as well.
    entry.lineCount = int(contrato.bases.size());
    entry.digest = resumen(contrato);
    return entry;
}

// Every value read for the contract, in a fixed binary form.
QByteArray TrazaBases::resumen(const Contrato& contrato) const {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The pinned stream version keeps the encoding the same under later Qt releases; changing the
    // order or type of the fields below changes the digest.
    out.setVersion(QDataStream::Qt_6_0);
    out << contrato.datos.identificacion << contrato.nroCont << contrato.datos.nombre << contrato.datos.indActi
        << contrato.datos.fecIngr << contrato.datos.fecDeja << contrato.datos.dias << contrato.valProv
        << contrato.fecProv << quint32(contrato.bases.size());
    for (const Base& base : contrato.bases) out << qint32(base.codConc) << base.nomConc << base.valBase << base.fecLiqu;
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QString TrazaBases::entregar(PreparedReport& report, const QStringList& valoresCorrida) {
    PreparedTable tabla;
    tabla.name = kTablaBases;
    for (const auto& [titulo, tipo, formato] :
         {std::tuple{"IDENTIFICACION", ColumnKind::Text, QString()}, {"CONTRATO", ColumnKind::Text, QString()},
          {"NOMBRES", ColumnKind::Text, QString()}, {"CONCEPTO", ColumnKind::Number, QString()},
          {"NOMBRE DEL CONCEPTO", ColumnKind::Text, QString()}, {"BASE", ColumnKind::Number, kPesos},
          {"FECHA LIQUIDACION", ColumnKind::Date, kFecha}, {"COLUMNA", ColumnKind::Text, QString()},
          {"REGLA", ColumnKind::Text, QString()}})
        tabla.columns.push_back({QString::fromUtf8(titulo), tipo, formato});
    PreparedGroup grupo;
    grupo.caption = kTablaBases;
    grupo.rows = std::move(lineas_);
    grupo.rows.seal();
    // A moved-from member need not be empty, so it is reset before another run can use it.
    lineas_ = {};

    QCryptographicHash corrida(QCryptographicHash::Sha256);
    QByteArray comunes;
    {
        // The inner block ends the stream before its bytes are hashed.
        QDataStream out(&comunes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << valoresCorrida << qint32(codSuel_) << quint32(columnas_.size());
        for (const Columna& c : columnas_) out << qint32(c.codConc) << c.titulo;
    }
    corrida.addData(comunes);

    PreparedTrace& traza = report.trace();
    traza = std::move(traza_);
    traza_ = {};
    // Set after the move, which would otherwise overwrite these fields.
    traza.table = kTablaBases;
    traza.keyColumns = 3;  // IDENTIFICACION, CONTRATO, NOMBRES
    traza.entries.seal();
    // Contract digests are added in printed order, after the run's common values, so the same
    // contracts in another order give a different result.
    for (const TraceEntry& entry : traza.entries) corrida.addData(entry.digest);
    tabla.groups.push_back(std::move(grupo));
    report.tables().push_back(std::move(tabla));
    return QString::fromLatin1(corrida.result().toHex());
}
