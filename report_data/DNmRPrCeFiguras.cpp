// The concept columns of a run and the figures of one employee contract: CargarConceptos builds
// the columns before the run; on every cursor move of the employee selection the calculated
// field DtfMostrar says whether the contract has a provision in the period, and the after-scroll
// event writes the report texts of its row (name, salary base, provision value, the column
// values with "OTROS" summing the concepts without a column, worked days from the application
// server, retirement date). Where each base lands is UbicacionBase's rule. Every call costs
// server requests: nothing is cached per employee.
#include "report_data/DNmRPrCe.h"

#include "host/framework/Application.h"
#include "host/framework/SClientDataSet.h"
#include "host/framework/SDCOMConnection.h"
#include "platform/data/DatabaseError.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/NumberFormat.h"
#include "platform/rtl/Strings.h"
#include "report_data/ReportTexts.h"
#include "report_data/TrazaBases.h"
#include "report_data/UbicacionBase.h"
#include "shared/AbrirConsulta.h"

namespace {

// Counts prototype columns without the catch-all, so gLstConce holds at most eleven records. With
// a prototype of 14 concepts, one of them the salary, ten get a column and the other three fall to
// "OTROS".
constexpr int kMaxColumnas = 10;

// The basic-salary concept of the company: cod_suel of the payroll parameters' current (first)
// row; 0 when they hold no row.
int codigoSueldo(const SClientDataSet* parco) { return parco->FieldByName(QStringLiteral("cod_suel"))->AsInteger(); }

// A date field for the trace's digest: its day count, whatever the regional settings; empty
// when null.
QString fechaCanonica(const TField* campo) { return campo->IsNull() ? QString() : FloatToCanonical(campo->AsFloat()); }

}  // namespace

// Needs gSmCodProt set and QryNmParco open. The old records are deleted first, so a pointer taken
// from gLstConce before this call must not be used after it.
void TDtmNmRPrCe::CargarConceptos() {
    liberarConceptos();
    AbrirConsulta(QryNmProto, {Variant::fromInteger(Application()->Tag), Variant::fromSmallInt(gSmCodProt)});
    const int codSuel = codigoSueldo(QryNmParco);
    while (!QryNmProto->Eof()) {
        const int codConc = QryNmProto->FieldByName(QStringLiteral("cod_conc"))->AsInteger();
        if (codConc != codSuel) {
            gLstConce.append(new AConce{int16_t(codConc), QryNmProto->FieldByName(QStringLiteral("nom_conc"))->AsString(),
                                        QryNmProto->FieldByName(QStringLiteral("abr_conc"))->AsString(), 0});
            // The salary was skipped without being counted, so it does not use up one of the ten
            // places.
            if (gLstConce.size() == kMaxColumnas) break;
        }
        QryNmProto->Next();
    }
    // Appended even when the prototype has no concepts, and always last: the title loop in
    // QryNmContrAfterScroll leaves out the last record on that ground.
    gLstConce.append(new AConce{0, QStringLiteral("OTROS"), QStringLiteral("OTROS"), 0});
}

// Runs for the calculated field and again for the scroll event, with two queries when there is a
// provision and one when there is none. Both outputs are zeroed first, so they are 0 whenever the
// result is false.
bool TDtmNmRPrCe::TienePropa(long double pExCodEmpl, const QString& pStNroCont, long double& pExValProp,
                             long double& pExValSuel, QList<AConce*>& pArConceptos) {
    pExValSuel = 0;
    pExValProp = 0;

    // The dataset must be closed before the parameters change: opening one that is still open
    // would keep the previous contract's rows.
    QryNmPropa->Close();
    TParams& propa = QryNmPropa->Params;
    propa.ParamByName(QStringLiteral("CODEMPR")).SetAsInteger(Application()->Tag);
    propa.ParamByName(QStringLiteral("CODEMPL")).SetAsFloat(double(pExCodEmpl));
    propa.ParamByName(QStringLiteral("NROCONT")).SetAsString(pStNroCont);
    propa.ParamByName(QStringLiteral("CODPROV")).SetAsInteger(gSmCodProv);
    propa.ParamByName(QStringLiteral("FECINIC")).SetAsDate(gDtFecInic);
    propa.ParamByName(QStringLiteral("FECFINA")).SetAsDate(gDtFecFina);
    QryNmPropa->Open();
    // Leaves before the trace is started and before the columns are cleared, so a contract without
    // a provision touches neither.
    if (QryNmPropa->IsEmpty()) return false;
    pExValProp = QryNmPropa->FieldByName(QStringLiteral("VAL_LIQU"))->AsFloat();
    traza_->empezarContrato(double(pExCodEmpl), pStNroCont, double(pExValProp),
                            QryNmPropa->FieldByName(QStringLiteral("FEC_LIQU"))->AsDateTime());

    // Must come before the bases are placed; otherwise a concept this contract lacks would show
    // the previous contract's value, and "OTROS" would go on adding the earlier bases.
    LimpiarValoresConceptos();
    QryNmBasPr->Close();
    TParams& bases = QryNmBasPr->Params;
    bases.ParamByName(QStringLiteral("CODEMPR")).AssignValue(Variant::fromInteger(Application()->Tag));
    bases.ParamByName(QStringLiteral("CODEMPL")).AssignValue(Variant::fromDouble(double(pExCodEmpl)));
    bases.ParamByName(QStringLiteral("NROCONT")).AssignValue(Variant(pStNroCont));
    bases.ParamByName(QStringLiteral("CODPROV")).AssignValue(Variant::fromSmallInt(gSmCodProv));
    bases.ParamByName(QStringLiteral("FECINIC")).AssignValue(Variant::fromDate(gDtFecInic));
    bases.ParamByName(QStringLiteral("FECFINA")).AssignValue(Variant::fromDate(gDtFecFina));
    QryNmBasPr->Open();
    QryNmBasPr->First();

    const int codSuel = codigoSueldo(QryNmParco);
    while (!QryNmBasPr->Eof()) {
        const int codConc = QryNmBasPr->FieldByName(QStringLiteral("COD_CONC"))->AsInteger();
        const long double valBase = QryNmBasPr->FieldByName(QStringLiteral("VAL_BASE"))->AsFloat();
        // Example: with salary concept 1 and columns 5, 7 and "OTROS", the bases 1=1000, 5=200,
        // 9=30 and 12=20 give a salary base of 1000, 200 in column 5, 0 in column 7 and 50 in
        // "OTROS".
        const UbicacionBase lugar = UbicarBase(codConc, codSuel, gLstConce);
        // The salary has to be taken out here, because AsignarValorConcepto passes no salary code
        // to UbicarBase and so cannot recognise it.
        if (lugar.lugar == LugarBase::Sueldo)
            pExValSuel = valBase;
        else
            AsignarValorConcepto(int16_t(codConc), valBase);
        traza_->base(codConc, QryNmBasPr->FieldByName(QStringLiteral("NOM_CONC"))->AsString(), double(valBase),
                     QryNmBasPr->FieldByName(QStringLiteral("FEC_LIQU"))->AsDateTime(), lugar);
        QryNmBasPr->Next();
    }
    return true;
}

void TDtmNmRPrCe::AsignarValorConcepto(int16_t pSmCodConc, long double pExValor) {
    const UbicacionBase lugar = UbicarBase(pSmCodConc, std::nullopt, gLstConce);
    if (lugar.lugar == LugarBase::Columna) {
        gLstConce[lugar.elemento]->ValConc = pExValor;
    } else if (lugar.lugar == LugarBase::Otros) {
        // Keyed by concept and summed afresh each time, so a repeated concept replaces its earlier
        // value. With 9=30 and 12=20 the sum is 50; placing 9=45 afterwards makes it 65, not 95.
        basesOtros_[pSmCodConc] = pExValor;
        long double suma = 0;
        for (const auto& [codigo, valor] : basesOtros_) suma += valor;
        gLstConce[lugar.elemento]->ValConc = suma;
    }
}

// The column values and basesOtros_ must be cleared together: bases left in the map would return
// with the next sum.
void TDtmNmRPrCe::LimpiarValoresConceptos() {
    for (AConce* concepto : gLstConce) concepto->ValConc = 0;
    basesOtros_.clear();
}

void TDtmNmRPrCe::QryNmContrAfterScroll(TDataSet* DataSet) {
    // Titles are written once, not on every row. The flag drops only when there is at least one
    // column besides "OTROS"; until then each scroll tries again.
    if (gBoCargarTitulos) {
        for (QString* titulo : kQRLblNom) titulo->clear();
        if (gLstConce.size() >= 2) {
            for (qsizetype i = 0; i < gLstConce.size() - 1 && i < qsizetype(kQRLblNom.size()); ++i)
                *kQRLblNom[size_t(i)] = gLstConce[i]->AbrConc;
            gBoCargarTitulos = false;
        }
    }

    // The calculated-field event also starts contracts in the trace through TienePropa but never
    // closes them, so the trace is reset before this row starts its own.
    traza_->descartar();
    long double valProp = 0, valSuel = 0;
    // On false the report texts keep the previous row's contents; DtfMostrar, computed by the same
    // method, is false for such a row.
    if (!TienePropa(DataSet->FieldByName(QStringLiteral("cod_empl"))->AsFloat(),
                    DataSet->FieldByName(QStringLiteral("nro_cont"))->AsString(), valProp, valSuel, gLstConce))
        return;

    QRLblNomEmpl = TrimRight(DataSet->FieldByName(QStringLiteral("ape_empl"))->AsString()) + u' ' +
                   TrimRight(DataSet->FieldByName(QStringLiteral("nom_empl"))->AsString());
    QRLblValProv = FormatFloat(QStringLiteral("#,##0.00"), double(valProp));
    QRLblValSuel = FormatFloat(QStringLiteral("#,##0.00"), double(valSuel));

    // The request can raise an error. By then the name and the two amounts are already this row's,
    // while the texts below still belong to an earlier one and the trace's contract is not closed.
    const double dias = diasTrabajados();
    QRLblDiaTrab = FloatToStr(dias);

    // Cleared first so that an active contract, or an inactive one without a date, does not show
    // an earlier row's date.
    QRLblFecReti.clear();
    if (DataSet->FieldByName(QStringLiteral("ind_acti"))->AsString() == u"I") {
        const TField* fecDeja = DataSet->FieldByName(QStringLiteral("fec_deja"));
        if (!fecDeja->IsNull()) QRLblFecReti = DateTimeToStr(fecDeja->AsDateTime());
    }

    // Positions that no column fills must print "0" rather than the previous employee's value.
    for (QString* valor : kQRLblVal) *valor = QStringLiteral("0");
    for (qsizetype i = 0; i < gLstConce.size(); ++i) {
        // The position comes from PosicionValor rather than from i, and one past the end of
        // kQRLblVal is skipped instead of being written out of bounds.
        const size_t posicion = PosicionValor(gLstConce, i);
        if (posicion < kQRLblVal.size())
            *kQRLblVal[posicion] = FormatFloat(QStringLiteral("#,##0"), double(gLstConce[i]->ValConc));
    }
    // Closes the contract that TienePropa started, once the figures are complete. The dates go in
    // as day counts, so regional settings cannot alter the digest.
    traza_->cerrarContrato({DataSet->FieldByName(QStringLiteral("cod_empl"))->AsString(), QRLblNomEmpl,
                            DataSet->FieldByName(QStringLiteral("ind_acti"))->AsString(),
                            fechaCanonica(DataSet->FieldByName(QStringLiteral("fec_ingr"))),
                            fechaCanonica(DataSet->FieldByName(QStringLiteral("fec_deja"))), dias});
}

// The two amounts are discarded, but the call still overwrites the column values in gLstConce with
// this row's. That is why the scroll event calls TienePropa again instead of relying on what they
// hold.
void TDtmNmRPrCe::QryNmContrCalcFields(TDataSet* DataSet) {
    long double valProp = 0, valSuel = 0;
    const bool mostrar = TienePropa(DataSet->FieldByName(QStringLiteral("cod_empl"))->AsFloat(),
                                    DataSet->FieldByName(QStringLiteral("nro_cont"))->AsString(), valProp, valSuel,
                                    gLstConce);
    DataSet->FieldByName(QStringLiteral("DtfMostrar"))->SetValue(Variant(mostrar));
}

// PNmDiasTrabajados for the period: element 0 of the result array. A non-empty error text
// becomes the exception with exactly that text, also when the result cannot be read then.
double TDtmNmRPrCe::diasTrabajados() {
    if (remoteServer_ == nullptr) DatabaseError(QStringLiteral("Missing remote server"), objectName());
    // Three arguments: the input array, then empty places for the result and the error text, read
    // back after the call. The inputs go by position, so their order must not change.
    QVector<Variant> args{Variant::array({Variant::fromDate(gDtFecInic), Variant::fromDate(gDtFecFina),
                                          Variant(QStringLiteral("C")), Variant(QStringLiteral("N")),
                                          Variant(QStringLiteral("S")), Variant(0.0), Variant(0.0)}),
                          Variant(), Variant(QString())};
    remoteServer_->AppServerCall(QStringLiteral("PNmDiasTrabajados"), args);
    const QString error = args[2].toString();
    // Checked without raising, so that an error text from the server is reported ahead of a
    // missing result. An empty array is ruled out because element 0 is read below.
    const bool conDias = args[1].isArray() && !args[1].isBytes() && !args[1].elements().isEmpty();
    if (!error.isEmpty()) throw Exception(error);
    if (!conDias) throw EVariantError(QStringLiteral("PNmDiasTrabajados no devolvió los días trabajados"));
    return args[1].elements().at(0).toDouble();
}
