// The lookup dialog's construction: every control at its design position with its captions,
// colours and fonts, the non-visual dataset and data source, the wiring of the event handlers
// through the framework's dispatcher, and the tab order. The handlers themselves live in
// CapturaEventos.cpp (showing, opening, accepting) and CapturaBusqueda.cpp (searching).
#include "lookup/DLLUFORM.h"

#include "host/framework/Application.h"
#include "host/framework/Components.h"
#include "lookup/CapturaImagenes.h"
#include "platform/data/DataSource.h"
#include "platform/ui/FrameWithoutButtons.h"

#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QToolButton>

TCaptura* Captura = nullptr;
const QStringList* gSlTitulos = nullptr;
bool gBoAceptado = false;
QString gStBusqueda;

namespace {

const QColor kAzulMarino(0, 0, 128);

// A panel with a lowered bevel, as the dialog's two side panels are drawn.
QFrame* panelHundido(QWidget* parent, const QRect& geometry) {
    auto* panel = new QFrame(parent);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setLineWidth(1);
    panel->setGeometry(geometry);
    return panel;
}

// A label that sizes itself to its text, placed by its top-left corner.
QLabel* etiqueta(QWidget* parent, const QString& text, int left, int top) {
    auto* label = new QLabel(text, parent);
    label->move(left, top);
    label->adjustSize();
    return label;
}

// Navy "Arial" of the branding panel, by character height in pixels.
void letraMarca(QLabel* label, int pixels, bool boldItalic = false) {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixels);
    font.setBold(boldItalic);
    font.setItalic(boldItalic);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kAzulMarino);
    label->setPalette(palette);
}

}  // namespace

TCaptura::TCaptura(QWidget* AOwner) : QDialog(AOwner) {
    crearControles();
    conectarEventos();
    ordenarTabulacion();
}

// Controls and lists are children of the dialog or plain members: Qt and the members release
// them.
TCaptura::~TCaptura() = default;

void TCaptura::crearControles() {
    // A fixed dialog frame with a title and no title-bar buttons (the window manager is told so
    // at every show, see showEvent).
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(721, 409);
    setSizeGripEnabled(false);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    // The side panels are created first: the focus chain starts in creation order, and the
    // dialog's first focus and tab order begin with the button panel ("Aceptar").
    Panel2 = panelHundido(this, QRect(565, 50, 145, 148));
    BitBtnAceptar = new QPushButton(GlifoAceptar(), QStringLiteral("Aceptar"), Panel2);
    BitBtnAceptar->setGeometry(26, 13, 92, 29);
    BitBtnAceptar->setDefault(true);
    BitBtn2 = new QPushButton(GlifoCancelar(), QStringLiteral("Cancelar"), Panel2);
    BitBtn2->setGeometry(26, 44, 92, 29);
    QSDBQbe1 = new TQSDBQbe(Panel2);
    QSDBQbe1->setGeometry(26, 76, 92, 29);
    QSDBQbe1->setText(QStringLiteral("Query     "));
    QSDBQbe1->setToolTip(QStringLiteral("Query By Example"));
    QSDBQbe1->setFocusPolicy(Qt::NoFocus);
    QSDBQbe1->setFlat(false);
    QSDBQbe1->PermiteFiltro = false;
    QSDBQbe1->Refrescar = true;
    QSDBQbe1->SQLUpperCase = true;
    BitBtn3 = new QPushButton(GlifoAyuda(), QStringLiteral("Ayuda"), Panel2);
    BitBtn3->setGeometry(26, 107, 92, 29);

    sistemas = panelHundido(this, QRect(565, 199, 145, 117));
    ImgQuorix = new QLabel(sistemas);
    ImgQuorix->setGeometry(3, 15, 138, 48);
    ImgQuorix->setScaledContents(true);
    ImgQuorix->setPixmap(LogoQuorix(ImgQuorix->size()));
    ImgQuorix->setToolTip(QStringLiteral("Acerca de QuoriX"));
    Label1 = etiqueta(sistemas, QStringLiteral("Uso con licencia"), 38, 69);
    letraMarca(Label1, 11);
    Label1->adjustSize();
    LblVersion = new QLabel(sistemas);
    LblVersion->setGeometry(39, 83, 67, 12);
    LblVersion->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    letraMarca(LblVersion, 9);
    LblNmVersion = etiqueta(sistemas, QStringLiteral("by Velinda"), 48, 94);
    letraMarca(LblNmVersion, 9, true);
    LblNmVersion->adjustSize();

    Label3 = etiqueta(this, QStringLiteral("Campo"), 13, 7);
    CmbCampos = new TQsCmbCodigo(this);
    CmbCampos->setGeometry(13, 23, 190, 21);
    CmbCampos->setMaxVisibleItems(15);

    Label4 = etiqueta(this, QStringLiteral("Busqueda Incremental"), 203, 7);
    edtBusqueda = new QLineEdit(this);
    edtBusqueda->setGeometry(203, 23, 356, 21);

    Label5 = etiqueta(this, QStringLiteral("Busqueda por Valor"), 560, 7);
    edtValor = new QLineEdit(this);
    edtValor->setGeometry(560, 23, 121, 21);

    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setGeometry(681, 19, 28, 28);
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    SpeedButton1->setIcon(GlifoBuscar());

    Datos1 = new TDataSource(this);
    CdsTmp = new SClientDataSet(this);
    CdsTmp->SetName(QStringLiteral("CdsTmp"));
    CdsTmp->ProviderName = QStringLiteral("DtsPTemporal");
    CdsTmp->Company = 0;
    CdsTmp->SAuditFields = false;
    Datos1->SetDataSet(CdsTmp);

    DBGrid1 = new TQuorixDBgrid(this);
    DBGrid1->setGeometry(13, 50, 546, 327);
    DBGrid1->ColorFilaA = Qt::white;
    DBGrid1->ColorFilaB = palette().color(QPalette::ToolTipBase);
    DBGrid1->ColorFoco = palette().color(QPalette::Highlight);
    DBGrid1->setTabKeyNavigation(true);
    DBGrid1->SetDataSource(Datos1);

    QNavegador1 = new TQNavegador(this);
    QNavegador1->setGeometry(291, 378, 268, 28);
    QNavegador1->SetFlat(true);
    QNavegador1->SetDataSource(Datos1);

    // Design names, so the host and tests find the controls with findChild.
    const std::pair<QObject*, const char*> nombres[] = {
        {this, "Captura"},           {Label3, "Label3"},         {CmbCampos, "CmbCampos"},
        {Label4, "Label4"},          {edtBusqueda, "edtBusqueda"}, {Label5, "Label5"},
        {edtValor, "edtValor"},      {SpeedButton1, "SpeedButton1"}, {DBGrid1, "DBGrid1"},
        {QNavegador1, "QNavegador1"}, {Panel2, "Panel2"},         {BitBtnAceptar, "BitBtnAceptar"},
        {BitBtn2, "BitBtn2"},        {QSDBQbe1, "QSDBQbe1"},     {BitBtn3, "BitBtn3"},
        {sistemas, "sistemas"},      {ImgQuorix, "ImgQuorix"},   {Label1, "Label1"},
        {LblVersion, "LblVersion"},  {LblNmVersion, "LblNmVersion"}, {Datos1, "Datos1"}};
    for (const auto& [objeto, nombre] : nombres) objeto->setObjectName(QLatin1String(nombre));
}

void TCaptura::conectarEventos() {
    CdsTmp->AfterOpen = [this](TDataSet*) { CdsTmpAfterOpen(); };
    OnEvent(Datos1, &TDataSource::DataChange, this, [this] { Datos1DataChange(); });
    OnEvent(CmbCampos, &QComboBox::activated, this, [this] { CmbCamposClick(CmbCampos); });
    edtBusqueda->installEventFilter(this);
    OnEvent(edtBusqueda, &QLineEdit::textChanged, this, [this] { edtBusquedaChange(edtBusqueda); });
    OnEvent(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(SpeedButton1); });
    OnEvent(DBGrid1, &TQuorixDBgrid::DblClick, this, [this] { DBGrid1DblClick(DBGrid1); });
    // "Aceptar" carries the OK result: the dialog closes with it once the handler has run,
    // whether or not the handler reported an error.
    QObject::connect(BitBtnAceptar, &QPushButton::clicked, this, [this] {
        Application()->Dispatch([this] { BitBtnAceptarClick(BitBtnAceptar); });
        done(QDialog::Accepted);
    });
    QObject::connect(BitBtn2, &QPushButton::clicked, this, &TCaptura::reject);
}

void TCaptura::ordenarTabulacion() {
    // The button panel, the branding panel (nothing in it takes focus), the field combo, the
    // search box, the value box, the navigator and the grid.
    QWidget* orden[] = {BitBtnAceptar,        BitBtn2,     BitBtn3,     CmbCampos,
                        edtBusqueda,          edtValor,    QNavegador1->BtnFirst,
                        QNavegador1->BtnPrior, QNavegador1->BtnNext, QNavegador1->BtnLast,
                        DBGrid1};
    for (std::size_t i = 1; i < std::size(orden); ++i) setTabOrder(orden[i - 1], orden[i]);
}

void TCaptura::centrarEnPantalla() {
    const QScreen* pantalla = screen() ? screen() : QGuiApplication::primaryScreen();
    if (pantalla == nullptr) return;
    const QRect area = pantalla->availableGeometry();
    QRect marco = frameGeometry();
    marco.moveCenter(area.center());
    move(marco.topLeft());
}

void TCaptura::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;  // restored by the window system, not a new show
    setFrameWithoutButtons(this);  // before the window system maps the frame
    centrarEnPantalla();
    if (!FFalloAlMostrar) {
        Application()->Dispatch([this] { FormShow(this); });
        return;
    }
    try {
        FormShow(this);
    } catch (...) {
        *FFalloAlMostrar = std::current_exception();
        QMetaObject::invokeMethod(this, [this] { reject(); }, Qt::QueuedConnection);
    }
}

bool TCaptura::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edtBusqueda && event->type() == QEvent::KeyPress &&
        !static_cast<QKeyEvent*>(event)->text().isEmpty()) {
        Application()->Dispatch([this] { edtBusquedaKeyPress(edtBusqueda); });
    }
    return QDialog::eventFilter(watched, event);
}
