// The report window's behaviour: its creation (binding the data module, presetting the
// period), the company change (company header, help links of the code captions) and the live
// look-up of the names of typed codes. The layout is in UNmRPrCeLayout.cpp.
#include "report_window/UNmRPrCe.h"

#include "host/framework/Application.h"
#include "host/framework/Components.h"
#include "host/framework/Globals.h"
#include "platform/data/DataSetModel.h"
#include "platform/data/DataSource.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "report_data/DNmRPrCe.h"
#include "report_window/DBEdit.h"
#include "shared/AbrirConsulta.h"
#include "shared/UGnLibre.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TFrmNmRPrCe* FrmNmRPrCe = nullptr;

namespace {

// The columns of the employee grid, in order: the contract fields a user picks employees by.
const QStringList kColumnasGrid = {
    "cod_empl", "nom_empl", "ape_empl", "nro_cont", "ind_acti", "cod_tnom", "cod_ccos", "cod_cenp", "cod_gpro",
    "sue_basi", "con_fij1", "con_fij2", "con_fij3", "cod_inte", "cod_carg", "cod_niv1", "cod_niv2", "cod_niv3",
    "cod_niv4", "cod_niv5", "cod_niv6", "cod_niv7", "rmt_nive", "fec_ingr", "tip_rete", "tel_trab", "dir_part"};

}  // namespace

TFrmNmRPrCe::TFrmNmRPrCe(QWidget* parent) : TfrmFormaReporte(parent) {
    crearControles();
    configurarLupas();
    ajustarHeredados();
    ordenarTabulacion();
    vincularDatos();
    conectarEventos();
    resize(width(), 409);
    Inicializar();
}

TFrmNmRPrCe::~TFrmNmRPrCe() = default;

// The data module's datasets name this window's connection as their remote server, and the
// hidden code edits show its prototype and provision sources. Done before the creation event,
// which may already open datasets through the first company change.
void TFrmNmRPrCe::vincularDatos() {
    DtmNmRPrCe->BindRemoteServer(DCOMCnction);
    DBEdit1->SetDataField(DtmNmRPrCe->DtsNmTProt, QStringLiteral("cod_prot"));
    DBEdit2->SetDataField(DtmNmRPrCe->DtsNmBepro, QStringLiteral("cod_prov"));
}

void TFrmNmRPrCe::conectarEventos() {
    OnEvent(EdtCodProt, &QLineEdit::textChanged, this, [this] { EdtCodProtChange(EdtCodProt); });
    OnEvent(EdtCodProv, &QLineEdit::textChanged, this, [this] { EdtCodProvChange(EdtCodProv); });
    OnEvent(QPField1, &QAbstractButton::clicked, this, [this] { QPField1Click(QPField1); });
    OnEvent(QPField2, &QAbstractButton::clicked, this, [this] { QPField2Click(QPField2); });
    OnEvent(BitBtnPrelimin, &QAbstractButton::clicked, this, [this] { BitBtnReporte(BitBtnPrelimin); });
    OnEvent(BitBtnImprimir, &QAbstractButton::clicked, this, [this] { BitBtnReporte(BitBtnImprimir); });
    OnEvent(PresentacinPreliminar1, &QAction::triggered, this, [this] { BitBtnReporte(PresentacinPreliminar1); });
    OnEvent(Imprimir1, &QAction::triggered, this, [this] { BitBtnReporte(Imprimir1); });
}

// Shows the grid's columns in their design order and hides the dataset's other fields. The grid
// rebuilds its columns whenever the dataset opens, so this runs again after every rebuild.
void TFrmNmRPrCe::mostrarColumnasGrid() {
    const auto* model = qobject_cast<const DataSetModel*>(DBGFrm->model());
    if (model == nullptr) return;
    QHash<QString, int> columnas;
    for (int column = 0; column < model->columnCount(); ++column) {
        const TField* field = model->FieldAt(column);
        const QString name = field == nullptr ? QString() : field->FieldName.toLower();
        columnas.insert(name, column);
        DBGFrm->setColumnHidden(column, !kColumnasGrid.contains(name));
    }
    QHeaderView* header = DBGFrm->horizontalHeader();
    int position = 0;
    for (const QString& name : kColumnasGrid) {
        const auto found = columnas.constFind(name);
        if (found == columnas.cend()) continue;
        header->moveSection(header->visualIndex(found.value()), position++);
    }
}

void TFrmNmRPrCe::FormCreate(QObject* Sender) {
    DtsFrm->SetDataSet(DtmNmRPrCe->QryNmContr);
    connect(DBGFrm->model(), &QAbstractItemModel::modelReset, this, &TFrmNmRPrCe::mostrarColumnasGrid);
    mostrarColumnasGrid();
    DBQbe1->SetDataset(DtmNmRPrCe->QryNmContr);
    gStNombProg = QStringLiteral("QNmRprce");
    const TDateTime hoy = Date();
    CmbBoxMonth->setCurrentIndex(MesFecha(hoy) - 1);
    SpnEdtYear->SetText(QString::number(AnoFecha(hoy)));
    TfrmFormaReporte::FormCreate(Sender);
    DwAsignarRptPreview({DtmNmRPrCe});
}

void TFrmNmRPrCe::cmbEmpresaChange(QObject* Sender) {
    TfrmFormaReporte::cmbEmpresaChange(Sender);
    const int16_t empresa = LowWordSigned(Application()->Tag);

    TClientDataSet* empresas = DtmNmRPrCe->QryGnEmpre;
    empresas->Close();
    empresas->Params.ParamByName(QStringLiteral("PSM_COD_EMPR")).SetAsSmallInt(empresa);
    empresas->Open();

    // Help links of the prototype and provision maintenance programs, one per caption.
    QVector<Variant> args = {
        Variant::array({Variant(QStringLiteral("\"QNmTprot\",\"QNmBepro\""))}),
        Variant(gStCodiUsua + u' ' + gStPassUsua + u' ' + gStCodiEmpr + gStTipoUsuario),
        Variant(gStTipoUsuario),
        Variant(gStCodiUsua),
        Variant(),
    };
    DCOMCnction->AppServerCall(QStringLiteral("BuscarPathProgramaArreglo"), args);
    gStTipoUsuario = args[2].toString();
    gStCodiUsua = args[3].toString();
    const QStringList enlaces = ParseCommaText(args[4].elements().value(0).toString());
    QInfoAyuda1->AsignarEventosMouseDown({Label4, Label2}, enlaces);

    QInfoAyuda1->CrearLlavesInformacion(Label4, QStringLiteral("cod_prot"), QStringLiteral("COD_PROT"));
    QInfoAyuda1->CrearLlavesInformacion(Label2, QStringLiteral("cod_prov"), QStringLiteral("COD_PROV"));
}

// Shows the name of the code typed in codeEdit: the company's list is (re)opened when it is
// closed or holds another company, then searched on the client. Any failure, a text that is
// no 16-bit integer or a code the company lacks leaves the name empty without a message.
void TFrmNmRPrCe::mostrarNombre(TClientDataSet* dataSet, const QString& keyField, const QString& nameField,
                                const QLineEdit* codeEdit, QLineEdit* nameEdit) {
    try {
        const int empresa = Application()->Tag;
        if (!dataSet->Active() || dataSet->FieldByName(QStringLiteral("cod_empr"))->Value() != Variant(empresa))
            AbrirConsulta(dataSet, {Variant(empresa)});
        const std::optional<int16_t> codigo = StrToSmallInt(codeEdit->text());
        if (codigo && dataSet->Locate(keyField, Variant::fromSmallInt(*codigo)))
            nameEdit->setText(dataSet->FieldByName(nameField)->AsString());
        else
            nameEdit->clear();
    } catch (...) {
        nameEdit->clear();
    }
}

void TFrmNmRPrCe::EdtCodProtChange(QObject*) {
    mostrarNombre(DtmNmRPrCe->QryNmTProt, QStringLiteral("cod_prot"), QStringLiteral("nom_prot"), EdtCodProt,
                  EdtNomProt);
}

void TFrmNmRPrCe::EdtCodProvChange(QObject*) {
    mostrarNombre(DtmNmRPrCe->QryNmBepro, QStringLiteral("cod_prov"), QStringLiteral("nom_prov"), EdtCodProv,
                  EdtNomProv);
}

QString TFrmNmRPrCe::CodiUsua() const { return gStCodiUsua; }
