// The data module's datasets as the application server's providers expect them: provider
// names, command texts, parameters (names and types, all input) and persistent fields (names,
// types, sizes, fixed widths, display labels, the calculated DtfMostrar), the two data sources
// and the events of the employee selection. Called once, by the data module's constructor.
#include "report_data/DNmRPrCe.h"

#include "host/framework/SClientDataSet.h"
#include "platform/data/DataSource.h"

#include <QStringList>

using enum TFieldType;

namespace {

// One persistent field. The defaults let an entry give just a name and a type; in the lists below
// a size goes with string fields, and the label is UTF-8 text.
struct Campo {
    const char* name;
    TFieldType type;
    int size = 0;
    bool fixed = false;
    const char* label = "";
};

// One query parameter. It has no direction because crear makes each one an input.
struct Parametro {
    const char* name;
    TFieldType type;
};

// Builds a closed dataset from its two lists, keeping their order. The owner passed in is the data
// module, which destroys the dataset, so callers keep the returned pointer without deleting it.
SClientDataSet* crear(QObject* owner, const char* name, const char* provider, std::initializer_list<Parametro> params,
                      std::initializer_list<Campo> fields) {
    auto* dataset = new SClientDataSet(owner);
    dataset->SetName(QString::fromLatin1(name));
    dataset->ProviderName = QString::fromLatin1(provider);
    for (const Parametro& param : params) dataset->Params.CreateParam(param.type, QString::fromLatin1(param.name), ptInput);
    // Labels are decoded as UTF-8 because they hold accents, as in "Identificación"; the names are
    // plain ASCII. An empty list adds no field, which is how QryTemporal stays without persistent
    // ones.
    for (const Campo& field : fields)
        dataset->AddField(QString::fromLatin1(field.name), field.type, field.size, field.fixed, QString::fromUtf8(field.label));
    return dataset;
}

// The six parameters of the per-contract queries.
const std::initializer_list<Parametro> kParametrosContrato = {{"CODEMPR", ftSmallint}, {"CODEMPL", ftFloat},
                                                              {"NROCONT", ftString},  {"CODPROV", ftSmallint},
                                                              {"FECINIC", ftDateTime}, {"FECFINA", ftDateTime}};

// The inner join matches company and employee code, so a contract without its bi_emple row does
// not appear. The selected columns and the persistent fields of QryNmContr below have the same
// names in the same order; change both together. The where clause holds just the join, and the
// text takes no parameters.
const QStringList kSqlContratos = {
    "select a.cod_empr, a.cod_empl, b.nom_empl, b.ape_empl, a.nro_cont,",
    "       a.ind_acti, a.cod_tnom, a.cod_ccos, a.cod_cenp, a.cod_gpro,",
    "       a.sue_basi, a.con_fij1, a.con_fij2, a.con_fij3,",
    "       b.cod_inte, a.cod_carg, a.cod_niv1, a.cod_niv2, a.cod_niv3,",
    "       a.cod_niv4, a.cod_niv5, a.cod_niv6, a.cod_niv7, a.rmt_nive,",
    "       a.act_esta, a.act_usua, a.act_hora, a.fec_ingr, a.tip_rete,",
    "       b.tel_trab, b.dir_part, a.fec_deja, a.cod_mdej, a.sus_patr",
    "  from nm_contr a,bi_emple b",
    " where a.cod_empr = b.cod_empr",
    "   and a.cod_empl = b.cod_Empl",
};

}  // namespace

// Runs first in the constructor, because the dataset pointers have no initial value in the class
// and are valid only from here on. Nothing is opened: the connection arrives later through
// BindRemoteServer. A dataset added here must also be added to the list in that method, or it gets
// no remote server.
void TDtmNmRPrCe::crearDatasets() {
    QryNmContr = crear(this, "QryNmContr", "DtsPNmContr", {},
                       {{"cod_empr", ftSmallint},
                        {"cod_empl", ftFloat, 0, false, "Identificación"},
                        {"nom_empl", ftString, 25, false, "Nombres"},
                        {"ape_empl", ftString, 25, false, "Apellidos"},
                        {"nro_cont", ftString, 12, false, "Contrato"},
                        {"ind_acti", ftString, 1, false, "Indicador Actividad"},
                        {"cod_tnom", ftSmallint, 0, false, "Clase de Nómina"},
                        {"cod_ccos", ftSmallint, 0, false, "Centro de Costo"},
                        {"cod_cenp", ftSmallint, 0, false, "Centro de Pago"},
                        {"cod_gpro", ftSmallint, 0, false, "Grupo Prototipos"},
                        {"sue_basi", ftFloat, 0, false, "Sueldo Basico"},
                        {"con_fij1", ftFloat, 0, false, "Concepto Fijo 1"},
                        {"con_fij2", ftFloat, 0, false, "Concepto Fijo 2"},
                        {"con_fij3", ftFloat, 0, false, "Concepto Fijo 3"},
                        {"cod_inte", ftString, 6, false, "Codigo Interno"},
                        {"cod_carg", ftString, 6, false, "Cargo"},
                        {"cod_niv1", ftInteger, 0, false, "Nivel 1"},
                        {"cod_niv2", ftInteger, 0, false, "Nivel 2"},
                        {"cod_niv3", ftInteger, 0, false, "Nivel 3"},
                        {"cod_niv4", ftInteger, 0, false, "Nivel 4"},
                        {"cod_niv5", ftInteger, 0, false, "Nivel 5"},
                        {"cod_niv6", ftInteger, 0, false, "Nivel 6"},
                        {"cod_niv7", ftInteger, 0, false, "Nivel 7"},
                        {"rmt_nive", ftInteger, 0, false, "Dependencia"},
                        {"act_esta", ftString, 1, false, "Estado"},
                        {"act_usua", ftString, 8, false, "Usuario"},
                        {"act_hora", ftDateTime, 0, false, "Hora"},
                        {"fec_ingr", ftDateTime, 0, false, "Fecha Ingreso"},
                        {"tip_rete", ftString, 1, true, "Tipo Retención"},
                        {"tel_trab", ftString, 20, true, "Teléfono Trabajo"},
                        {"dir_part", ftString, 50, true, "Otra Dirección"},
                        {"fec_deja", ftDateTime, 0, false, "Fecha de Novedad"},
                        {"cod_mdej", ftString, 5, true, "Motivo de Dejación"},
                        {"sus_patr", ftString, 1, false, "Sustitución Patronal"}});
    // No column of the select feeds this field; QryNmContrCalcFields sets it for each row from the
    // result of TienePropa.
    QryNmContr->AddCalculatedField(QStringLiteral("DtfMostrar"), ftBoolean);
    QryNmContr->SetSQL(kSqlContratos);
    // The contracts query leaves the row order to the database (PostgreSQL's changes with its
    // physical order after updates): a local index gives the same data the same report, and the
    // same page breaks, on every database.
    QryNmContr->IndexFieldNames = QStringLiteral("cod_empl;nro_cont");
    // Both handlers go through TienePropa, which reopens QryNmPropa and QryNmBasPr, and the scroll
    // handler can go on to diasTrabajados, which raises an error without a remote server.
    // BindRemoteServer must therefore run before QryNmContr is opened.
    QryNmContr->AfterScroll = [this](TDataSet* dataSet) { QryNmContrAfterScroll(dataSet); };
    QryNmContr->OnCalcFields = [this](TDataSet* dataSet) { QryNmContrCalcFields(dataSet); };

    // Shares its parameter list with QryNmBasPr, so TienePropa fills the same six names on both.
    // An empty result means that the contract has no provision in the period; otherwise VAL_LIQU
    // and FEC_LIQU are read from the first row.
    QryNmPropa = crear(this, "QryNmPropa", "DtsPNmPropa", kParametrosContrato,
                       {{"COD_EMPL", ftFloat, 0, false, "Identificación"},
                        {"NOM_EMPL", ftString, 25, true, "Nombres Empleado"},
                        {"APE_EMPL", ftString, 25, true, "Apellidos Empleado"},
                        {"NRO_CONT", ftString, 12, true, "Nro. Contrato"},
                        {"COD_PROV", ftSmallint, 0, false, "Provisión"},
                        {"IND_PROV", ftString, 1, true, "Indicador de Provisión"},
                        {"FEC_LIQU", ftDateTime, 0, false, "Fecha de Liquidación"},
                        {"NIT_BENE", ftFloat, 0, false, "Nit Beneficiario"},
                        {"BAS_LIQU", ftFloat, 0, false, "Base"},
                        {"VAL_LIQU", ftFloat, 0, false, "Valor Liquidado"},
                        {"COD_CCOS", ftSmallint, 0, false, "Centro de Costo"}});

    // The liquidation date and the concept's name are the trace's (TrazaBases), read with the
    // same rows as the figures.
    QryNmBasPr = crear(this, "QryNmBasPr", "DtsPNmBasPr", kParametrosContrato,
                       {{"COD_CONC", ftSmallint}, {"VAL_BASE", ftFloat}, {"FEC_LIQU", ftDateTime},
                        {"NOM_CONC", ftString, 40, true}});

    // The exports and the stamp of a run take the prototype's name from the current row, and only
    // when its cod_prot equals the run's code; otherwise they show the code alone.
    QryNmTProt = crear(this, "QryNmTProt", "DtsPNmTProt", {{"codempr", ftSmallint}},
                       {{"cod_empr", ftSmallint}, {"cod_prot", ftSmallint}, {"nom_prot", ftString, 40, true}});

    // Used in the same way for the provision's name, through cod_prov and nom_prov.
    QryNmBepro = crear(this, "QryNmBepro", "DtsPNmBepro", {{"codempr", ftSmallint}},
                       {{"cod_empr", ftSmallint},
                        {"cod_prov", ftSmallint},
                        {"nom_prov", ftString, 40, true},
                        {"ind_prov", ftString, 1, true}});

    // The parameter order matters: CargarConceptos hands over the values as an unnamed list, the
    // company first and then the prototype. Row order matters as well, since the first ten
    // concepts that are not the salary become the columns.
    QryNmProto = crear(this, "QryNmProto", "DtsPNmProto", {{"codempr", ftSmallint}, {"codprot", ftSmallint}},
                       {{"cod_conc", ftSmallint}, {"nom_conc", ftString, 40, true}, {"abr_conc", ftString, 8, true}});

    // The code has the same type and fixed width of 5 as cod_mdej in QryNmContr.
    QryNmMdeja = crear(this, "QryNmMdeja", "DtsPNmMdeja", {{"codempr", ftSmallint}},
                       {{"cod_mdej", ftString, 5, true}, {"nom_mdej", ftString, 40, true}});

    // CargarConceptos and TienePropa read cod_suel from the current row without opening this
    // dataset, so it must already be open when they run.
    QryNmParco = crear(this, "QryNmParco", "DtsPNmParco", {{"codempr", ftSmallint}}, {{"cod_suel", ftSmallint}});

    // Its command text and parameters are set by the provision existence check of each launch;
    // without persistent fields it takes the columns of whatever that text selects.
    QryTemporal = crear(this, "QryTemporal", "DtsPTemporal", {{"codempr", ftSmallint}}, {});

    // The provider and parameter names follow another pattern than those of the other datasets.
    // They are what the server is asked for, so they cannot be renamed to match on this side
    // alone.
    QryGnEmpre = crear(this, "QryGnEmpre", "DtsGnEmpre", {{"PSM_COD_EMPR", ftSmallint}},
                       {{"COD_EMPR", ftSmallint},
                        {"INI_EMPR", ftString, 10, true},
                        {"NOM_EMPR", ftString, 80, true},
                        {"BMP_REPO", ftBlob},
                        {"NIT_EMPR", ftFloat},
                        {"PAI_EMPR", ftSmallint}});
    QryGnEmpre->SAuditFields = false;
    // Campo has no member for Required, so it is set here, once crear has added the fields that
    // FieldByName looks up.
    for (const char* required : {"COD_EMPR", "INI_EMPR", "NOM_EMPR", "NIT_EMPR"})
        QryGnEmpre->FieldByName(QString::fromLatin1(required))->Required = true;

    // The data sources come last because SetDataSet needs datasets that already exist. They too
    // are owned by the module.
    DtsNmTProt = new TDataSource(this);
    DtsNmTProt->setObjectName(QStringLiteral("DtsNmTProt"));
    DtsNmTProt->SetDataSet(QryNmTProt);
    DtsNmBepro = new TDataSource(this);
    DtsNmBepro->setObjectName(QStringLiteral("DtsNmBepro"));
    DtsNmBepro->SetDataSet(QryNmBepro);
}
