// Provider table. Queries select exactly the fields of each result, in order; the per-row
// providers (DtsPNmPropa, DtsPNmBasPr) go through the primary keys of nm_propa and nm_baspr.
#include "server/Providers.h"

namespace {

using T = TFieldType;

// The defaults suit a number or date column. The name is read as Latin-1, so the literals must
// stay plain ASCII.
FieldDef field(const char* name, TFieldType type, int size = 0, bool fixed = false, bool required = false)
{
    return FieldDef{QString::fromLatin1(name), type, size, fixed, required};
}

// A provider with its own query (no free text, no user parameter).
ProviderDef named(const QString& name, const QString& sql, QVector<ProviderParam> params, QVector<FieldDef> fields)
{
    // The values are positional: false is freeText and the last braces leave userParam empty.
    // batchSql is not set here, so a provider with a set-based form gets it right after its
    // append.
    return ProviderDef{name, sql, std::move(params), std::move(fields), false, {}};
}

QVector<ProviderParam> companyParam() { return {{QStringLiteral("codempr"), BindKind::Integer}}; }

QVector<ProviderParam> contractPeriodParams()
{
    // This order is also the column order of the key list: ProviderRunner writes k(i, codempr,
    // codempl, nrocont, codprov, fecinic, fecfina) from it and binds the values in the same order.
    // Renaming an entry means changing both the :NAME in sql and the k.name in batchSql. A set
    // takes 7 values, so a full SQLite statement of 100 sets binds 700.
    return {{QStringLiteral("CODEMPR"), BindKind::Integer}, {QStringLiteral("CODEMPL"), BindKind::Float},
            {QStringLiteral("NROCONT"), BindKind::Text},    {QStringLiteral("CODPROV"), BindKind::Integer},
            {QStringLiteral("FECINIC"), BindKind::Date},    {QStringLiteral("FECFINA"), BindKind::Date}};
}

QVector<ProviderDef> buildProviders()
{
    QVector<ProviderDef> p;
    p.append({QStringLiteral("DtsPNmContr"), {}, {}, {}, true, {}});
    p.append({QStringLiteral("DtsPTemporal"), {}, {}, {}, true, {}});
    // Rows are read by position, so the select list and the field list must change together. Both
    // date bounds are included, and the inner joins leave out a row that has no match in bi_emple
    // or nm_bepro.
    p.append(named(QStringLiteral("DtsPNmPropa"),
              QStringLiteral("SELECT p.cod_empl, e.nom_empl, e.ape_empl, p.nro_cont, p.cod_prov, b.ind_prov, p.fec_liqu,"
                             " p.nit_bene, p.bas_liqu, p.val_liqu, p.cod_ccos"
                             " FROM nm_propa p"
                             " JOIN bi_emple e ON e.cod_empr = p.cod_empr AND e.cod_empl = p.cod_empl"
                             " JOIN nm_bepro b ON b.cod_empr = p.cod_empr AND b.cod_prov = p.cod_prov"
                             " WHERE p.cod_empr = :CODEMPR AND p.cod_empl = :CODEMPL AND p.nro_cont = :NROCONT"
                             " AND p.cod_prov = :CODPROV AND p.fec_liqu >= :FECINIC AND p.fec_liqu <= :FECFINA"
                             " ORDER BY p.fec_liqu"),
              contractPeriodParams(),
              {field("COD_EMPL", T::ftFloat), field("NOM_EMPL", T::ftString, 25, true),
               field("APE_EMPL", T::ftString, 25, true), field("NRO_CONT", T::ftString, 12, true),
               field("COD_PROV", T::ftSmallint), field("IND_PROV", T::ftString, 1, true),
               field("FEC_LIQU", T::ftDateTime), field("NIT_BENE", T::ftFloat), field("BAS_LIQU", T::ftFloat),
               field("VAL_LIQU", T::ftFloat), field("COD_CCOS", T::ftSmallint)}));
    // Sets the entry just appended, so it must stay directly after that append. k.i comes first
    // because runMany reads the set from column 0 and field c from column c + 1: FEC_LIQU, field
    // 6, is column 7 here. The rest of the select list, the filters and the order within a set
    // must match the query above, or a batch would answer differently from run().
    p.last().batchSql =
        QStringLiteral("SELECT k.i, p.cod_empl, e.nom_empl, e.ape_empl, p.nro_cont, p.cod_prov, b.ind_prov, p.fec_liqu,"
                       " p.nit_bene, p.bas_liqu, p.val_liqu, p.cod_ccos"
                       " FROM k {JOIN} nm_propa p ON p.cod_empr = k.codempr AND p.cod_empl = k.codempl"
                       " AND p.nro_cont = k.nrocont AND p.cod_prov = k.codprov"
                       " AND p.fec_liqu >= k.fecinic AND p.fec_liqu <= k.fecfina"
                       " JOIN bi_emple e ON e.cod_empr = p.cod_empr AND e.cod_empl = p.cod_empl"
                       " JOIN nm_bepro b ON b.cod_empr = p.cod_empr AND b.cod_prov = p.cod_prov"
                       " ORDER BY k.i, p.fec_liqu");
    // The LEFT JOIN keeps a base row whose cod_conc is absent from nm_conce; its NOM_CONC is then
    // null. Ordering by cod_conc too settles rows of the same date.
    p.append(named(QStringLiteral("DtsPNmBasPr"),
              QStringLiteral("SELECT b.cod_conc, b.val_base, b.fec_liqu, c.nom_conc FROM nm_baspr b"
                             " LEFT JOIN nm_conce c ON c.cod_empr = b.cod_empr AND c.cod_conc = b.cod_conc"
                             " WHERE b.cod_empr = :CODEMPR AND b.cod_empl = :CODEMPL AND b.nro_cont = :NROCONT"
                             " AND b.cod_prov = :CODPROV AND b.fec_liqu >= :FECINIC AND b.fec_liqu <= :FECFINA"
                             " ORDER BY b.fec_liqu, b.cod_conc"),
              contractPeriodParams(),
              {field("COD_CONC", T::ftSmallint), field("VAL_BASE", T::ftFloat), field("FEC_LIQU", T::ftDateTime),
               field("NOM_CONC", T::ftString, 40, true)}));
    // SQLite accepts ON after CROSS JOIN, so the same text serves both replacements of {JOIN}. A
    // set that matches no row yields nothing here, and its packet in runMany keeps its fields with
    // no rows.
    p.last().batchSql =
        QStringLiteral("SELECT k.i, b.cod_conc, b.val_base, b.fec_liqu, c.nom_conc FROM k {JOIN} nm_baspr b"
                       " ON b.cod_empr = k.codempr"
                       " AND b.cod_empl = k.codempl AND b.nro_cont = k.nrocont AND b.cod_prov = k.codprov"
                       " AND b.fec_liqu >= k.fecinic AND b.fec_liqu <= k.fecfina"
                       " LEFT JOIN nm_conce c ON c.cod_empr = b.cod_empr AND c.cod_conc = b.cod_conc"
                       " ORDER BY k.i, b.fec_liqu, b.cod_conc");
    p.append(named(QStringLiteral("DtsPNmTProt"),
              QStringLiteral("SELECT cod_empr, cod_prot, nom_prot FROM nm_tprot"
                             " WHERE cod_empr = :codempr AND tip_prot = 'B' ORDER BY cod_prot"),
              companyParam(),
              {field("cod_empr", T::ftSmallint), field("cod_prot", T::ftSmallint), field("nom_prot", T::ftString, 40, true)}));
    p.append(named(QStringLiteral("DtsPNmBepro"),
              QStringLiteral("SELECT cod_empr, cod_prov, nom_prov, ind_prov FROM nm_bepro"
                             " WHERE cod_empr = :codempr ORDER BY cod_prov"),
              companyParam(),
              {field("cod_empr", T::ftSmallint), field("cod_prov", T::ftSmallint), field("nom_prov", T::ftString, 40, true),
               field("ind_prov", T::ftString, 1, true)}));
    // ord_conc sorts the rows without being returned, with cod_conc settling equal values. The
    // inner join drops a row whose cod_conc is missing from nm_conce.
    p.append(named(QStringLiteral("DtsPNmProto"),
              QStringLiteral("SELECT p.cod_conc, c.nom_conc, c.abr_conc FROM nm_proto p"
                             " JOIN nm_conce c ON c.cod_empr = p.cod_empr AND c.cod_conc = p.cod_conc"
                             " WHERE p.cod_empr = :codempr AND p.cod_prot = :codprot ORDER BY p.ord_conc, p.cod_conc"),
              {{QStringLiteral("codempr"), BindKind::Integer}, {QStringLiteral("codprot"), BindKind::Integer}},
              {field("cod_conc", T::ftSmallint), field("nom_conc", T::ftString, 40, true), field("abr_conc", T::ftString, 8, true)}));
    p.append(named(QStringLiteral("DtsPNmMdeja"),
              QStringLiteral("SELECT cod_mdej, nom_mdej FROM nm_mdeja WHERE cod_empr = :codempr ORDER BY cod_mdej"),
              companyParam(),
              {field("cod_mdej", T::ftString, 5, true), field("nom_mdej", T::ftString, 40, true)}));
    p.append(named(QStringLiteral("DtsPNmParco"),
              QStringLiteral("SELECT cod_suel FROM nm_parco WHERE cod_empr = :codempr"),
              companyParam(),
              {field("cod_suel", T::ftSmallint)}));
    // The parameter is named PSM_COD_EMPR here, so companyParam() does not fit: a request that
    // sends codempr is refused as BadRequest.
    p.append(named(QStringLiteral("DtsGnEmpre"),
              QStringLiteral("SELECT cod_empr, ini_empr, nom_empr, bmp_repo, nit_empr, pai_empr FROM gn_empre"
                             " WHERE cod_empr = :PSM_COD_EMPR"),
              {{QStringLiteral("PSM_COD_EMPR"), BindKind::Integer}},
              {field("COD_EMPR", T::ftSmallint, 0, false, true), field("INI_EMPR", T::ftString, 10, true, true),
               field("NOM_EMPR", T::ftString, 80, true, true), field("BMP_REPO", T::ftBlob),
               field("NIT_EMPR", T::ftFloat, 0, false, true), field("PAI_EMPR", T::ftSmallint)}));
    // The asking user's own code and kind: what the host's permission checks start from.
    p.append({QStringLiteral("DtsPPermiso"),
              QStringLiteral("SELECT cod_usua, tip_usua FROM sg_usuar WHERE cod_usua = :USUARIO"),
              {},
              {field("cod_usua", T::ftString, 20), field("tip_usua", T::ftString, 2)},
              false,
              QStringLiteral("USUARIO")});
    // The catalogue of the server's numbered error messages.
    p.append(named(QStringLiteral("DtsPError"),
              QStringLiteral("SELECT cod_erro, nom_erro FROM gn_error ORDER BY cod_erro"),
              {},
              {field("cod_erro", T::ftInteger), field("nom_erro", T::ftString, 120)}));
    return p;
}

}  // namespace

const QVector<ProviderDef>& allProviders()
{
    // Built once, on the first call, even when threads race to it, and kept until exit. Element
    // addresses stay valid, which ProviderRunner relies on: it caches prepared statements by
    // ProviderDef address, so a copied definition would be prepared again.
    static const QVector<ProviderDef> providers = buildProviders();
    return providers;
}

const ProviderDef* findProvider(const QString& name)
{
    // The loop variable must stay a reference: the returned pointer is to the table's element, not
    // to a copy that ends with the loop. Should two entries share a name, the first one wins.
    for (const ProviderDef& p : allProviders())
        if (p.name.compare(name, Qt::CaseInsensitive) == 0) return &p;
    return nullptr;
}
