// The report window's design: every control with its position, size, caption, settings and
// tab order, and the settings this window changes on the controls it inherits from the base
// report form. Positions are pixels in the base form's scroll area (ScBFrmContenido); children
// of GroupBox1 are placed in the group. Called once by the window's constructor.
#include "report_window/UNmRPrCe.h"

#include "host/framework/Components.h"
#include "report_window/DBEdit.h"
#include "shared/IdentidadServidor.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>

namespace {

// The parent passed to the constructor owns the control, so nothing here deletes it. Only width is
// tested: a negative one lets the control size itself, so a caller that gives a width must give
// the height too.
template <class T>
T* crear(QWidget* parent, const char* name, int left, int top, int width = -1, int height = -1) {
    T* control = new T(parent);
    control->setObjectName(QString::fromLatin1(name));
    if (width < 0) {
        control->adjustSize();
        control->move(left, top);
    } else {
        control->setGeometry(left, top, width, height);
    }
    return control;
}

// The label is sized from its caption in the current font, so changing a caption needs no new
// width.
QLabel* etiqueta(QWidget* parent, const char* name, int left, int top, const QString& caption) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->adjustSize();
    label->move(left, top);
    return label;
}

// A read-only name edit with the system's inactive-border colour as background.
void soloLectura(QLineEdit* edit) {
    edit->setReadOnly(true);
    QPalette palette = edit->palette();
    // No colour group is named, so the background applies whether the edit is active, inactive or
    // disabled. The palette is a copy and takes effect only once set back.
    palette.setColor(QPalette::Base, palette.color(QPalette::Inactive, QPalette::Window));
    edit->setPalette(palette);
}

// The magnifier glyph of the lookup buttons, drawn once.
QIcon iconoLupa() {
    QPixmap glyph(16, 16);
    // A new pixmap holds undefined pixels, so it is cleared before drawing.
    glyph.fill(Qt::transparent);
    QPainter painter(&glyph);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 40, 40), 1.6));
    painter.setBrush(QColor(200, 225, 250));
    painter.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    painter.setPen(QPen(QColor(40, 40, 40), 2.6, Qt::SolidLine, Qt::RoundCap));
    // The lens is centred at (6, 6) with radius 4.5, so its lower right rim lies near (9.2, 9.2).
    // The handle starts at 9.5, close enough for the thick stroke to join it.
    painter.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
    return QIcon(glyph);
}

void lupa(TQPField* field) {
    // Built on the first call and shared by both buttons. A pixmap needs the GUI application
    // running, which a namespace-level icon could not count on.
    static const QIcon icono = iconoLupa();
    field->setIcon(icono);
    field->setAutoRaise(true);
    field->setToolTip(QStringLiteral("Lupa"));
    // A click leaves the focus where it was, and Tab passes over the button.
    field->setFocusPolicy(Qt::NoFocus);
}

void cambiarAlto(QWidget* widget, int height) { widget->resize(widget->width(), height); }

}  // namespace

// Must run first in the constructor: the later steps use these pointers, which have no value until
// they are assigned here.
void TFrmNmRPrCe::crearControles() {
    setObjectName(QStringLiteral("FrmNmRPrCe"));
    setWindowTitle(QStringLiteral("GESTION ADMON. REC. HUMANOS - Nómina - Reporte de Bases de Aportes y Provisiones"));
    QWidget* area = ScBFrmContenido;

    GroupBox1 = crear<QGroupBox>(area, "GroupBox1", 55, 13, 205, 68);
    GroupBox1->setTitle(QStringLiteral("  Fecha de Liquidación  "));
    LblMonth = etiqueta(GroupBox1, "LblMonth", 15, 19, QStringLiteral("Mes"));
    CmbBoxMonth = crear<QComboBox>(GroupBox1, "CmbBoxMonth", 13, 34, 116, 22);
    // The order is part of the logic: ValidarDatos takes the index plus one as the month, so
    // Marzo, index 2, gives 3, and FormCreate presets the index by the reverse step.
    CmbBoxMonth->addItems({"Enero", "Febrero", "Marzo", "Abril", "Mayo", "Junio", "Julio", "Agosto",
                           "Septiembre", "Octubre", "Noviembre", "Diciembre"});
    CmbBoxMonth->setEditable(false);
    CmbBoxMonth->setMaxVisibleItems(12);
    LblMonth->setBuddy(CmbBoxMonth);
    LblYear = etiqueta(GroupBox1, "LblYear", 139, 18, QStringLiteral("Año"));
    SpnEdtYear = crear<TSpinEdit>(GroupBox1, "SpnEdtYear", 137, 33, 56, 23);
    // The limits are in place before FormCreate writes the current year. ValidarDatos itself
    // checks only that the text is a 16-bit integer.
    SpnEdtYear->MinValue = 1900;
    SpnEdtYear->MaxValue = 2050;
    SpnEdtYear->SetMaxLength(4);

    Label4 = etiqueta(area, "Label4", 276, 4, QStringLiteral("Prototipo de Conceptos Base"));
    EdtCodProt = crear<QLineEdit>(area, "EdtCodProt", 276, 19, 70, 22);
    // Starts 3 pixels inside the code box, which ends at 276 + 70 = 346; created later, it lies on
    // top.
    EdtNomProt = crear<QLineEdit>(area, "EdtNomProt", 343, 19, 245, 22);
    soloLectura(EdtNomProt);
    QPField1 = crear<TQPField>(area, "QPField1", 594, 19, 24, 21);
    lupa(QPField1);

    Label2 = etiqueta(area, "Label2", 277, 46, QStringLiteral("Provisión/Aporte Parafiscal"));
    EdtCodProv = crear<QLineEdit>(area, "EdtCodProv", 276, 61, 70, 22);
    EdtNomProv = crear<QLineEdit>(area, "EdtNomProv", 343, 61, 245, 22);
    soloLectura(EdtNomProv);
    QPField2 = crear<TQPField>(area, "QPField2", 594, 61, 24, 21);
    lupa(QPField2);

    // Stays unbound until vincularDatos gives it its source and field.
    DBEdit1 = crear<TDBEdit>(area, "DBEdit1", 303, 18, 33, 22);
    DBEdit1->hide();
    Label4->setBuddy(DBEdit1);
    DBEdit2 = crear<TDBEdit>(area, "DBEdit2", 297, 63, 34, 22);
    DBEdit2->hide();
    Label2->setBuddy(DBEdit2);

    QInfoAyuda1 = new TQInfoAyuda(this);
    QInfoAyuda1->setObjectName(QStringLiteral("QInfoAyuda1"));
    QryPermiso = new SClientDataSet(this);
    QryPermiso->SetName(QStringLiteral("QryPermiso"));
    QryPermiso->ProviderName = QStringLiteral("DtsPPermiso");
    QryPermiso->SetRemoteServer(DCOMCnction);
    QryError = new SClientDataSet(this);
    QryError->SetName(QStringLiteral("QryError"));
    QryError->ProviderName = QStringLiteral("DtsPError");
    QryError->SetRemoteServer(DCOMCnction);
}

// Vertical positions read back from a control keep the base form's value; only the stated numbers
// are changed.
void TFrmNmRPrCe::ajustarHeredados() {
    cambiarAlto(PnlFrmPrncpal, 346);
    cambiarAlto(Panel2, 344);
    cambiarAlto(ScBFrm, 310);
    PnlStatus->move(PnlStatus->x(), 316);

    PnlOkCancel->setGeometry(143, 257, 445, 48);
    DBQbe1->setGeometry(279, DBQbe1->y(), DBQbe1->width(), 30);
    DBQbe1->setFlat(false);
    DBQbe1->Tag = 1;
    BitBtnPrelimin->setGeometry(74, BitBtnPrelimin->y(), BitBtnPrelimin->width(), 30);
    BitBtnImprimir->setGeometry(169, BitBtnImprimir->y(), BitBtnImprimir->width(), 30);
    // Hidden but kept, because conectarEventos and ordenarTabulacion still use it; the Imprimir1
    // menu item runs the same handler.
    BitBtnImprimir->hide();

    Label1->setEnabled(false);
    Label1->move(267, 166);
    // Covering the title would not keep the keyboard out; disabling it makes Tab skip it.
    EdtTitulo->setEnabled(false);
    EdtTitulo->setGeometry(266, 181, 83, EdtTitulo->height());

    // The disabled title lies where the grid is: the grid covers it.
    DBGFrm->setGeometry(DBGFrm->x(), 91, 556, 160);
    // Moving a widget does not change its stacking. The grid spans 91 to 251, over the title at
    // 181, and must be raised to hide it.
    DBGFrm->raise();
    QPalette palette = DBGFrm->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::ToolTipBase));
    DBGFrm->setPalette(palette);

    NotasQuorix->TituloForma = QStringLiteral("Reporte de Bases de Aportes y Provisiones");
    NotasQuorix->Forma = QStringLiteral("FrmNmRprce");
    // Set before Inicializar, whose first company change already calls the server through this
    // connection. Both constants must end in a zero, as no length is passed.
    DCOMCnction->ServerGUID = QString::fromUtf16(kServerGUID);
    DCOMCnction->ServerName = QString::fromUtf16(kServerName);
}

void TFrmNmRPrCe::ordenarTabulacion() {
    // GroupBox1 [0] (month [0], year [1]), EdtCodProt [1], EdtNomProt [2], EdtCodProv [3],
    // EdtNomProv [4], PnlOkCancel [5], EdtTitulo [6], DBGFrm [7], DBEdit1 [8], DBEdit2 [9].
    const QList<QWidget*> orden = {CmbBoxMonth, SpnEdtYear->Edit(), EdtCodProt, EdtNomProt, EdtCodProv,
                                   EdtNomProv, BitBtnPrelimin, BitBtnImprimir, DBQbe1, EdtTitulo, DBGFrm,
                                   DBEdit1, DBEdit2};
    // Each call places one widget after the previous one, so the pairs must run in list order: 13
    // widgets make 12 calls. Hidden or disabled entries may stay, since Qt skips them when
    // tabbing.
    for (qsizetype i = 1; i < orden.size(); ++i) setTabOrder(orden[i - 1], orden[i]);
    // The first stop takes the focus when the window shows; left to the focus chain, the base
    // form's company selector, created before these controls, would.
    CmbBoxMonth->setFocus(Qt::OtherFocusReason);
}
