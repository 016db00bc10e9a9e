// The report's data module: every remote dataset the report reads, the period and code fields
// that validation fills, the concept columns of the run, the per-employee figures computed on
// every cursor move of the employee selection, and the report template with its variable
// callback. Created by the module's load (before the report window) and destroyed by its
// unload; the report window's validation and launch drive it.
//
// Binding to the remote connection: the datasets name the report window's DCOMCnction as
// their remote server, but the data module is created before the window. The window calls
// BindRemoteServer(DCOMCnction) once, from its creation and before anything opens a dataset;
// the worked-days method is called through the same connection.
#pragma once

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"

#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>

class SClientDataSet;
class SDCOMConnection;
class TDataSet;
class TDataSource;
class TfrxDBDataset;
class TfrxReport;
class PreparedReport;
class TrazaBases;

// One concept column of the report: a concept of the prototype, or the catch-all "OTROS"
// (CodConc 0), with the current employee's base value for it.
struct AConce {
    int16_t CodConc = 0;
    QString NomConc;
    QString AbrConc;
    long double ValConc = 0;
};

class TDtmNmRPrCe : public QObject {
    Q_OBJECT
public:
    explicit TDtmNmRPrCe(QObject* owner = nullptr);
    ~TDtmNmRPrCe() override;

    // Makes connection the remote server of every dataset and the target of the worked-days
    // call. Called by the report window's creation; the connection belongs to the window.
    void BindRemoteServer(SDCOMConnection* connection);
    SDCOMConnection* RemoteServer() const { return remoteServer_; }

    // Remote datasets, all owned by the data module.
    SClientDataSet* QryNmContr;   // the employee contracts of the report
    SClientDataSet* QryNmPropa;   // provision liquidations of one contract in the period
    SClientDataSet* QryNmBasPr;   // base value per concept of one contract in the period
    SClientDataSet* QryNmTProt;   // prototypes of the company
    SClientDataSet* QryNmBepro;   // provision concepts of the company
    SClientDataSet* QryNmProto;   // concepts of one prototype
    SClientDataSet* QryNmMdeja;   // retirement reasons of the company
    SClientDataSet* QryNmParco;   // payroll parameters of the company (cod_suel)
    SClientDataSet* QryTemporal;  // command text set at run time
    SClientDataSet* QryGnEmpre;   // company header of the report
    TDataSource* DtsNmTProt;
    TDataSource* DtsNmBepro;

    // The report and what it sees.
    TfrxReport* frxRRPrCe;
    TfrxDBDataset* frxDBQryGnEmpre;
    TfrxDBDataset* frxDBQryNmContr;

    // Period and codes of the run (written by validation) and the concept columns.
    int16_t gSmMesProc = 0;
    int16_t gSmAnoProc = 0;
    int16_t gSmCodProt = 0;
    int16_t gSmCodProv = 0;
    TDateTime gDtFecInic = 0;
    TDateTime gDtFecFina = 0;
    QList<AConce*> gLstConce;  // owned records

    // Rebuilds gLstConce from the prototype gSmCodProt: at most ten concepts other than the
    // basic salary, in delivery order, then the catch-all "OTROS".
    void CargarConceptos();
    // True when the contract has a provision liquidated in the period; then pExValProp is its
    // value, pExValSuel the basic-salary base, and the concept values of gLstConce are the
    // contract's bases. False leaves the concept values as they were. pArConceptos is
    // gLstConce (the values are placed on gLstConce itself).
    bool TienePropa(long double pExCodEmpl, const QString& pStNroCont, long double& pExValProp,
                    long double& pExValSuel, QList<AConce*>& pArConceptos);
    // Puts the value on the column of the concept, replacing what it held. A concept without a
    // column of its own goes to the catch-all "OTROS", which holds the sum over such concepts of
    // each one's last value (a concept placed twice counts once, with its later value). A list
    // without a catch-all (before the first validation) leaves the value unplaced.
    void AsignarValorConcepto(int16_t pSmCodConc, long double pExValor);
    // Zeroes every column and empties the catch-all's bases.
    void LimpiarValoresConceptos();
    // The bases the catch-all sums, by concept code, for the employee placed last.
    const std::map<int16_t, long double>& BasesOtros() const { return basesOtros_; }

    // Events of QryNmContr: the report texts of the current record, and its visibility.
    void QryNmContrAfterScroll(TDataSet* DataSet);
    void QryNmContrCalcFields(TDataSet* DataSet);

    void DataModuleCreate(QObject* Sender);
    void DataModuleDestroy(QObject* Sender);

    // The run's trace of its printed figures (TrazaBases.h): started by the launch before the
    // report runs, handed with the run's stamp to the prepared pages once it has run.
    // criterios are the selection's criteria as the user stated them ("FIELD OP VALUE"), and
    // usuario the user who ran it.
    void iniciarTraza();
    void sellarReporte(PreparedReport& report, const QStringList& criterios, const QString& usuario);

    // The report's variable callback: sets Value for a known variable, leaves it otherwise.
    void frxRRPrCeGetValue(const QString& VarName, Variant& Value);
    // What the run's exports say of it (company, period, prototype, provision) and the file name
    // the preview suggests; called by the launch once the inputs are validated.
    void prepararExportaciones();

private:
    void crearDatasets();
    void crearReporte();
    double diasTrabajados();
    void liberarConceptos();

    SDCOMConnection* remoteServer_ = nullptr;
    std::map<int16_t, long double> basesOtros_;
    std::unique_ptr<TfrxReport> report_;
    std::unique_ptr<TrazaBases> traza_;
};

extern TDtmNmRPrCe* DtmNmRPrCe;
