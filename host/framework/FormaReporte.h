// The host's base report form: the frame every report window of the host is built on. It
// supplies the menu, the panels and scroll area the window places its controls in, the status
// panel with the company selector, the employee grid with its data source and
// query-by-example button, the preview and print buttons, the remote connection, and the
// creation and company-change steps that the derived window overrides and calls back.
//
// Creation protocol: the derived window's constructor builds its controls (children of
// ScBFrm's content widget, placed by absolute pixel positions), then calls Inicializar(). That
// runs the creation event FormCreate(this); the derived override calls
// TfrmFormaReporte::FormCreate at its own fixed point. An exception from the creation event
// leaves Inicializar (the load entry lets it reach the host). When FormCreate has returned and
// the selector holds the host's company (gStParEmp), the company change
// cmbEmpresaChange(cmbEmpresa) fires once, through the dispatcher; afterwards it fires, also
// through the dispatcher, at every change of the selection by the user.
#pragma once

#include <QList>
#include <QWidget>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QScrollArea;
class SDCOMConnection;
class TClientDataSet;
class TDataSource;
class TQNotas;
class TQSDBQbe;
class TQsCmbCodigo;
class TQuorixDBgrid;

// The companies the selector lists: a fixed statement (no outside text in it) run through the
// server's free-query provider, giving cod_empr and nom_empr ordered by code.
extern const char* const kProveedorEmpresas;
extern const char* const kConsultaEmpresas;

class TfrmFormaReporte : public QWidget {
    Q_OBJECT
public:
    explicit TfrmFormaReporte(QWidget* parent = nullptr);
    ~TfrmFormaReporte() override;

    // Runs the creation event and then the first company change (see the protocol above).
    // Called once, at the end of the derived window's constructor.
    void Inicializar();

    // Creation step. The base step: sets DCOMCnction up from the framework globals
    // (gStProtocolo, gStParSrv, gStAliasCnx; gStParUsu and gStParPas as its credentials);
    // fills gStCodiUsua, gStPassUsua and gStCodiEmpr from gStParUsu, gStParPas and gStParEmp
    // where they are empty; gives every TQPField on the form Conexion = DCOMCnction; fills the
    // company selector from kConsultaEmpresas and selects the company gStParEmp.
    virtual void FormCreate(QObject* Sender);
    // Company change. The base step sets Application()->Tag and gStCodiEmpr to the selected
    // company's code; with nothing selected it changes nothing.
    virtual void cmbEmpresaChange(QObject* Sender);
    // Binds the reports that components hold to the form's preview. The report engine's
    // preview target is process-wide, so this sets it for all of them: show the preview, or in
    // batch mode (Application()->ReportPdfTarget() set) export to that PDF file instead.
    void DwAsignarRptPreview(const QList<QObject*>& components);
    // The window takes the new height / the new size (width first, then height), in pixels.
    virtual void CambiarAltura(int pInAlto);
    virtual void CambiarTamano(int pInAncho, int pInAlto);

    // Menu.
    QMenuBar* MnPrincipal;
    QMenu* MnArchivo;
    QAction* PresentacinPreliminar1;
    QAction* Imprimir1;

    // Frame: PnlFrmPrncpal lies under the menu (346 high), Panel2 in it (344), and in Panel2
    // the scroll area ScBFrm (310) over the status panel PnlStatus (top 316). Heights and tops
    // may be changed by the window; widths follow the window's width.
    QFrame* PnlFrmPrncpal;
    QFrame* Panel2;
    QScrollArea* ScBFrm;
    QWidget* ScBFrmContenido;  // ScBFrm's content widget: parent of the window's controls
    QFrame* PnlStatus;
    QLabel* LblEmpresa;
    TQsCmbCodigo* cmbEmpresa;  // companies: items NOM_EMPR, Codigos COD_EMPR

    // In the content widget.
    TQuorixDBgrid* DBGFrm;
    TDataSource* DtsFrm;       // feeds DBGFrm; the window points it at its dataset
    QFrame* PnlOkCancel;       // holds BitBtnPrelimin, BitBtnImprimir and DBQbe1
    QPushButton* BitBtnPrelimin;
    QPushButton* BitBtnImprimir;
    TQSDBQbe* DBQbe1;
    QLabel* Label1;
    QLineEdit* EdtTitulo;

    // Non-visual.
    TQNotas* NotasQuorix;
    SDCOMConnection* DCOMCnction;
    TClientDataSet* CdsGnEmpre;  // the company list behind cmbEmpresa

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void llenarEmpresas();
    void ajustarAnchos();
    bool initialized_ = false;
};
