// The report window of the module, "Reporte de Bases de Aportes y Provisiones": the user picks
// the liquidation month and year, a prototype of base concepts and a provision or parafiscal
// contribution concept, selects employees with the inherited query-by-example button and runs
// the report. Built on the host's base report form; created by the module's load after the data
// module (whose datasets it binds to its connection) and destroyed by the unload. Validation and
// launch (ValidarDatos, BitBtnReporte) live in ValidarDatos.cpp, the lookup buttons' handlers
// in QPFieldClicks.cpp.
#pragma once

#include "host/framework/FormaReporte.h"
#include "platform/report/ReportTrace.h"

#include <QString>

class PreparedReport;

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class SClientDataSet;
class TClientDataSet;
class TDBEdit;
class TQInfoAyuda;
class TQPField;
class TSpinEdit;

class TFrmNmRPrCe : public TfrmFormaReporte {
    Q_OBJECT
public:
    // Builds the controls, binds the data module's datasets to DCOMCnction and runs the base
    // form's creation protocol (FormCreate, then the first company change). Needs DtmNmRPrCe.
    explicit TFrmNmRPrCe(QWidget* parent = nullptr);
    ~TFrmNmRPrCe() override;

    // Controls, by their design names.
    QGroupBox* GroupBox1;
    QLabel* LblMonth;
    QComboBox* CmbBoxMonth;
    QLabel* LblYear;
    TSpinEdit* SpnEdtYear;
    QLabel* Label4;
    QLineEdit* EdtCodProt;
    QLineEdit* EdtNomProt;
    TQPField* QPField1;
    QLabel* Label2;
    QLineEdit* EdtCodProv;
    QLineEdit* EdtNomProv;
    TQPField* QPField2;
    TDBEdit* DBEdit1;
    TDBEdit* DBEdit2;

    // Non-visual.
    TQInfoAyuda* QInfoAyuda1;
    SClientDataSet* QryPermiso;
    SClientDataSet* QryError;

    // Base-form events.
    void FormCreate(QObject* Sender) override;
    void cmbEmpresaChange(QObject* Sender) override;

    // Name look-ups of the typed codes; errors leave the name empty, silently.
    void EdtCodProtChange(QObject* Sender);
    void EdtCodProvChange(QObject* Sender);

    // The report (ValidarDatos.cpp) and the lookup buttons (QPFieldClicks.cpp).
    void ValidarDatos();
    void BitBtnReporte(QObject* Sender);
    // The preview's "Verificar" (VerificarReporte.cpp): the shown report's run again, from its
    // stamp, compared with it. Raises Exception with the user's message when it cannot be run.
    TraceComparison VerificarReporte(const PreparedReport& guardado);
    void QPField1Click(QObject* Sender);
    void QPField2Click(QObject* Sender);

    // The user code of the session (gStCodiUsua), for the report's variables.
    QString CodiUsua() const;

private:
    void crearControles();
    void configurarLupas();  // the lookup buttons' caption, fields and titles (QPFieldClicks.cpp)
    void ajustarHeredados();
    void ordenarTabulacion();
    void conectarEventos();
    void vincularDatos();
    void mostrarColumnasGrid();
    void mostrarNombre(TClientDataSet* dataSet, const QString& keyField, const QString& nameField,
                       const QLineEdit* codeEdit, QLineEdit* nameEdit);
};

// The one report window of the module; null before the load and after the unload.
extern TFrmNmRPrCe* FrmNmRPrCe;
