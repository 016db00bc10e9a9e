// The base report form (see FormaReporte.h): builds the frame and the inherited components,
// runs the creation protocol and the company change, and keeps the panels as wide as the
// window.
#include "host/framework/FormaReporte.h"

#include "host/framework/Application.h"
#include "host/framework/Globals.h"
#include "host/framework/QNotas.h"
#include "host/framework/QPField.h"
#include "host/framework/QSDBQbe.h"
#include "host/framework/QsCmbCodigo.h"
#include "host/framework/QuorixDBgrid.h"
#include "host/framework/SDCOMConnection.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/report/TfrxReport.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

const char* const kProveedorEmpresas = "DtsPTemporal";
const char* const kConsultaEmpresas = "SELECT cod_empr, nom_empr FROM gn_empre ORDER BY cod_empr";

namespace {
constexpr int kAnchoInicial = 650;
constexpr int kAltoInicial = 409;
constexpr int kAltoEstado = 26;

QFrame* panel(QWidget* parent, QFrame::Shadow shadow = QFrame::Raised) {
    auto* frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::Panel | shadow);
    return frame;
}

QPushButton* boton(const QString& caption, int left, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setGeometry(left, 9, 90, 30);
    return button;
}

// How long one server call may take before it fails with a clear message: the deployment's
// setting QX_SERVER_TIMEOUT (seconds), else the connection's default.
int serverTimeoutMs() {
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("QX_SERVER_TIMEOUT", &ok);
    return ok && seconds > 0 && seconds <= 86400 ? seconds * 1000 : ConnectionTarget{}.timeoutMs;
}

// Whether report runs read ahead in batches (the default) or ask the server row by row: the
// deployment's setting QX_READ_AHEAD, "0" for row by row.
bool readAhead() { return qEnvironmentVariable("QX_READ_AHEAD") != QLatin1String("0"); }

// How long a report waits for a read run on a server whose runs are all taken: the
// deployment's setting QX_RUN_WAIT (seconds), else the connection's default.
std::chrono::seconds runWait() {
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("QX_RUN_WAIT", &ok);
    return ok && seconds >= 0 && seconds <= 3600 ? std::chrono::seconds(seconds) : TRemoteConnection::kDefaultRunWait;
}

}  // namespace

TfrmFormaReporte::TfrmFormaReporte(QWidget* parent) : QWidget(parent) {
    MnPrincipal = new QMenuBar(this);
    MnArchivo = MnPrincipal->addMenu(QStringLiteral("&Archivo"));
    PresentacinPreliminar1 = MnArchivo->addAction(QStringLiteral("&Presentación Preliminar"));
    Imprimir1 = MnArchivo->addAction(QStringLiteral("&Imprimir"));

    PnlFrmPrncpal = panel(this);
    Panel2 = panel(PnlFrmPrncpal, QFrame::Sunken);
    ScBFrm = new QScrollArea(Panel2);
    ScBFrm->setFrameShape(QFrame::NoFrame);
    ScBFrm->setFocusPolicy(Qt::NoFocus);  // a container: its controls take the focus, never the area
    ScBFrmContenido = new QWidget;
    ScBFrmContenido->resize(kAnchoInicial - 4, 300);
    ScBFrm->setWidget(ScBFrmContenido);  // the scroll area owns its content widget
    PnlStatus = panel(Panel2);
    LblEmpresa = new QLabel(QStringLiteral("Empresa"), PnlStatus);
    // 50 wide, or as wide as the caption needs in the user's font; the selector follows it.
    LblEmpresa->setGeometry(8, 5, std::max(50, LblEmpresa->sizeHint().width()), 16);
    cmbEmpresa = new TQsCmbCodigo(PnlStatus);
    cmbEmpresa->setGeometry(std::max(60, LblEmpresa->geometry().right() + 5), 2, 300, 22);

    DtsFrm = new TDataSource(this);
    DBGFrm = new TQuorixDBgrid(ScBFrmContenido);
    DBGFrm->setGeometry(32, 91, 556, 160);
    DBGFrm->SetDataSource(DtsFrm);
    PnlOkCancel = panel(ScBFrmContenido);
    PnlOkCancel->setGeometry(143, 257, 445, 48);
    BitBtnPrelimin = boton(QStringLiteral("Preliminar"), 74, PnlOkCancel);
    BitBtnImprimir = boton(QStringLiteral("Imprimir"), 169, PnlOkCancel);
    DBQbe1 = new TQSDBQbe(PnlOkCancel);
    DBQbe1->setGeometry(279, 9, 90, 30);
    DBQbe1->CampoEmpresa = QStringLiteral("cod_empr");
    Label1 = new QLabel(QStringLiteral("Título"), ScBFrmContenido);
    EdtTitulo = new QLineEdit(ScBFrmContenido);

    NotasQuorix = new TQNotas(this);
    DCOMCnction = new SDCOMConnection(this);
    CdsGnEmpre = new TClientDataSet(this);
    CdsGnEmpre->SetName(QStringLiteral("CdsGnEmpre"));
    CdsGnEmpre->ProviderName = QString::fromLatin1(kProveedorEmpresas);
    CdsGnEmpre->SetCommandText(QString::fromLatin1(kConsultaEmpresas));
    CdsGnEmpre->SetRemoteServer(DCOMCnction);

    // Default geometry of the frame: the scroll area over the status panel, both in Panel2.
    // A window may set other heights and tops; widths follow the window.
    PnlFrmPrncpal->resize(kAnchoInicial, 346);
    Panel2->setGeometry(1, 1, kAnchoInicial - 2, 344);
    ScBFrm->setGeometry(0, 0, kAnchoInicial - 2, 310);
    PnlStatus->setGeometry(0, 316, kAnchoInicial - 2, kAltoEstado);
    resize(kAnchoInicial, kAltoInicial);

    OnEvent(cmbEmpresa, &QComboBox::currentIndexChanged, this, [this] {
        if (initialized_) cmbEmpresaChange(cmbEmpresa);
    });
}

TfrmFormaReporte::~TfrmFormaReporte() = default;

void TfrmFormaReporte::Inicializar() {
    ajustarAnchos();  // the window's controls are in place: size the scrolled content to them
    FormCreate(this);
    initialized_ = true;
    if (cmbEmpresa->currentIndex() >= 0) Application()->Dispatch([this] { cmbEmpresaChange(cmbEmpresa); });
}

void TfrmFormaReporte::FormCreate(QObject* Sender) {
    DCOMCnction->SetTarget({gStProtocolo, gStParSrv, gStAliasCnx, serverTimeoutMs()});
    DCOMCnction->SetCredentials({gStParUsu, gStParPas});
    DCOMCnction->SetReadAhead(readAhead());
    DCOMCnction->SetRunWait(runWait());
    // The session's user, password and company start as the load values unless the framework
    // already holds them.
    if (gStCodiUsua.isEmpty()) gStCodiUsua = gStParUsu;
    if (gStPassUsua.isEmpty()) gStPassUsua = gStParPas;
    if (gStCodiEmpr.isEmpty()) gStCodiEmpr = Trim(gStParEmp);
    for (TQPField* lookup : findChildren<TQPField*>()) lookup->Conexion = DCOMCnction;
    llenarEmpresas();
}

void TfrmFormaReporte::llenarEmpresas() {
    const QString empresa = Trim(gStParEmp);
    int32_t codigo = 0;
    if (!TryStrToInt(empresa, codigo))
        throw Exception(QStringLiteral("El código de empresa '%1' no es válido").arg(empresa));

    const QSignalBlocker quiet(cmbEmpresa);
    cmbEmpresa->Limpiar();
    CdsGnEmpre->Open();
    const TField* cod = CdsGnEmpre->FieldByName(QStringLiteral("cod_empr"));
    const TField* nom = CdsGnEmpre->FieldByName(QStringLiteral("nom_empr"));
    for (CdsGnEmpre->First(); !CdsGnEmpre->Eof(); CdsGnEmpre->Next()) {
        cmbEmpresa->addItem(TrimRight(nom->AsString()));
        cmbEmpresa->Codigos << QString::number(cod->AsInteger());
    }
    CdsGnEmpre->Close();
    if (!cmbEmpresa->SeleccionarCodigo(QString::number(codigo)))
        throw Exception(QStringLiteral("La empresa %1 no está disponible").arg(empresa));
}

void TfrmFormaReporte::cmbEmpresaChange(QObject* Sender) {
    const QString codigo = cmbEmpresa->CodigoActual();
    if (codigo.isEmpty()) return;
    Application()->Tag = codigo.toInt();
    gStCodiEmpr = codigo;
}

void TfrmFormaReporte::DwAsignarRptPreview(const QList<QObject*>& components) {
    // The engine's preview target is process-wide, so it covers every report these components
    // hold: a batch run exports to the framework's targets, otherwise previews are shown.
    const ReportExportTargets& targets = Application()->ReportTargets();
    if (targets.empty()) ReportPreviewTarget::setInteractive();
    else ReportPreviewTarget::setExportToFiles(targets);
}

void TfrmFormaReporte::CambiarAltura(int pInAlto) { resize(width(), pInAlto); }

void TfrmFormaReporte::CambiarTamano(int pInAncho, int pInAlto) { resize(pInAncho, pInAlto); }

void TfrmFormaReporte::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ajustarAnchos();
}

void TfrmFormaReporte::ajustarAnchos() {
    const int menu = MnPrincipal->sizeHint().height();
    MnPrincipal->setGeometry(0, 0, width(), menu);
    PnlFrmPrncpal->setGeometry(0, menu, width(), PnlFrmPrncpal->height());
    const int inner = qMax(0, width() - 2);
    Panel2->resize(inner, Panel2->height());
    ScBFrm->resize(inner, ScBFrm->height());
    PnlStatus->resize(inner, PnlStatus->height());
    const QRect controls = ScBFrmContenido->childrenRect();
    ScBFrmContenido->resize(qMax(ScBFrm->viewport()->width(), controls.right() + 1),
                            qMax(ScBFrm->viewport()->height(), controls.bottom() + 1));
}
