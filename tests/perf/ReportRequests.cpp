// The report's request sequence and its transcript; see ReportRequests.h. The values and their
// variant kinds are those the module's datasets send.
#include "tests/perf/ReportRequests.h"

#include "platform/data/wire/WireJson.h"

// Joins contracts to employees on company and employee code, so an employee with two contracts
// gives two rows. There is no order by: the walk in runReportRequests follows whatever order the
// database returns. Company is an int and goes into the text unquoted; for company 2 the last line
// reads "and a.cod_empr = 2".
QString contractSelection(int company)
{
    return QStringLiteral("select a.cod_empr, a.cod_empl, b.nom_empl, b.ape_empl, a.nro_cont,\r\n"
                          "       a.ind_acti, a.cod_tnom, a.cod_ccos, a.cod_cenp, a.cod_gpro,\r\n"
                          "       a.sue_basi, a.con_fij1, a.con_fij2, a.con_fij3,\r\n"
                          "       b.cod_inte, a.cod_carg, a.cod_niv1, a.cod_niv2, a.cod_niv3,\r\n"
                          "       a.cod_niv4, a.cod_niv5, a.cod_niv6, a.cod_niv7, a.rmt_nive,\r\n"
                          "       a.act_esta, a.act_usua, a.act_hora, a.fec_ingr, a.tip_rete,\r\n"
                          "       b.tel_trab, b.dir_part, a.fec_deja, a.cod_mdej, a.sus_patr\r\n"
                          "  from nm_contr a,bi_emple b\r\n"
                          " where a.cod_empr = b.cod_empr\r\n"
                          "   and a.cod_empl = b.cod_Empl\r\n"
                          "   and a.cod_empr = %1\r\n")
        .arg(company);
}

namespace {

// DISTINCT over a constant gives one row at most, however many provisions match. Both ends of the
// period count, and the names after the colons must match the parameters sent with it.
const QString kExistenceCheck = QStringLiteral(
    "SELECT DISTINCT 1 FROM NM_PROPA WHERE COD_EMPR = :CODEMPR AND COD_PROV = :CODPROV AND FEC_LIQU >= :FECINIC"
    " AND FEC_LIQU <= :FECFINA");

ParamValue param(const char* name, TFieldType type, const Variant& value) { return {QString::fromLatin1(name), type, value}; }

// Sends each request for one user and appends its answer in call order, so answers of two runs of
// the same plan can be compared by position. It keeps references to the server and the
// credentials, which must outlive it.
class Recorder {
public:
    Recorder(AppServer& server, const Credentials& who, bool keepAnswers)
        : server_(server), who_(who), keepAnswers_(keepAnswers)
    {
    }

    Packet records(const char* provider, const QVector<ParamValue>& params, const QString& commandText = {})
    {
        // When the server raises an error, the lines below are skipped: a failed request is
        // neither counted nor recorded, and the exception ends the run.
        Packet p = server_.getRecords(who_, QString::fromLatin1(provider), commandText, params);
        ++transcript.requests;
        // Comparing the serialized bytes covers the whole packet as it would travel. With
        // keepAnswers off, a benchmark pays for neither the serialization nor the memory.
        if (keepAnswers_) transcript.answers.append(wire::serialize(wire::packetToJson(p)));
        return p;
    }

    void invoke(const char* method, QVector<Variant>& args)
    {
        const Variant result = server_.invoke(who_, QString::fromLatin1(method), args);
        ++transcript.requests;
        // The arguments are serialized after the call, so whatever it left in them is compared
        // together with the result.
        if (keepAnswers_)
            transcript.answers.append(wire::serialize(QJsonObject{{QStringLiteral("result"), wire::variantToJson(result)},
                                                                  {QStringLiteral("args"), wire::variantsToJson(args)}}));
    }

    ReportTranscript transcript;

private:
    AppServer& server_;
    const Credentials& who_;
    const bool keepAnswers_;
};

}  // namespace

// Sends seven requests before the walk, then two for a contract without provision and four for one
// with. Three contracts, two of them with provision, make 7 + 2 + 2 * 4 = 17 requests. The order
// is part of the result, since transcripts are compared position by position.
ReportTranscript runReportRequests(AppServer& server, const Credentials& who, const ReportRequestPlan& plan,
                                   const std::function<void(int)>& beforeContract)
{
    Recorder r(server, who, plan.keepAnswers);
    const Variant company = Variant::fromInteger(plan.company);
    const TDateTime from = EncodeDate(plan.year, plan.month, 1);
    // The period runs from the first to the last day of the month, leap years included: February
    // 2024 ends on the 29th.
    const TDateTime to = EncodeDate(plan.year, plan.month, DaysInMonth(plan.year, plan.month));
    const QVector<ParamValue> companyOnly{param("codempr", TFieldType::ftSmallint, company)};

    const Packet contracts = r.records("DtsPNmContr", {}, contractSelection(plan.company));
    r.records("DtsPNmTProt", companyOnly);
    r.records("DtsPNmBepro", companyOnly);
    r.records("DtsPNmMdeja", companyOnly);
    r.records("DtsPNmParco", companyOnly);
    // Both parameters are declared ftSmallint, yet company travels as an integer variant and the
    // prototype as a small one. That difference belongs to the request being reproduced, so do not
    // even it out. The prototype must fit in 16 bits.
    r.records("DtsPNmProto", {param("codempr", TFieldType::ftSmallint, company),
                              param("codprot", TFieldType::ftSmallint, Variant::fromSmallInt(int16_t(plan.prototype)))});
    // The rows are not looked at here; the walk goes on whether or not a provision exists. The
    // same values are typed differently in the walk below, with ftSmallint and ftDateTime.
    r.records("DtsPTemporal",
              {param("CODEMPR", TFieldType::ftInteger, company),
               param("CODPROV", TFieldType::ftInteger, Variant::fromInteger(plan.provision)),
               param("FECINIC", TFieldType::ftDate, Variant::fromDate(from)), param("FECFINA", TFieldType::ftDate, Variant::fromDate(to))},
              kExistenceCheck);

    // Columns are found by name, so the select list can be reordered without touching the walk.
    const int empl = contracts.fieldIndex(QStringLiteral("cod_empl"));
    const int cont = contracts.fieldIndex(QStringLiteral("nro_cont"));
    // The default limit is far above any real selection and so means all contracts; with a limit
    // of 50 and 150 rows, 50 are walked. An empty selection gives 0 and skips the loop.
    const int count = std::min<int>(plan.maxContracts, int(contracts.rows.size()));
    for (int i = 0; i < count; ++i) {
        // Called before the contract is known to have a provision, so the hook also sees the
        // contracts skipped below.
        if (beforeContract) beforeContract(i);
        const Row& row = contracts.rows[i];
        const QVector<ParamValue> contractPeriod{
            param("CODEMPR", TFieldType::ftSmallint, company),
            param("CODEMPL", TFieldType::ftFloat, Variant::fromDouble(row[empl].toDouble())),
            param("NROCONT", TFieldType::ftString, Variant(row[cont].toString())),
            param("CODPROV", TFieldType::ftSmallint, Variant::fromInteger(plan.provision)),
            param("FECINIC", TFieldType::ftDateTime, Variant::fromDate(from)),
            param("FECFINA", TFieldType::ftDateTime, Variant::fromDate(to))};
        // The same read is sent twice on purpose, once here and once for the cursor move. Merging
        // the two would lower the load and shift every later answer in the transcript.
        r.records("DtsPNmPropa", contractPeriod);  // the record's field calculation
        if (r.records("DtsPNmPropa", contractPeriod).rows.isEmpty()) continue;  // the cursor move
        ++r.transcript.contractsWithProvision;
        r.records("DtsPNmBasPr", contractPeriod);
        // Built anew for each contract, because the call takes the arguments by reference and
        // could leave values in them that would then go out with the next contract.
        QVector<Variant> args{Variant::array({Variant::fromDate(from), Variant::fromDate(to), Variant(QStringLiteral("C")),
                                              Variant(QStringLiteral("N")), Variant(QStringLiteral("S")), Variant::fromDouble(0),
                                              Variant::fromDouble(0)}),
                              Variant(), Variant(QString())};
        r.invoke("PNmDiasTrabajados", args);
    }
    // A member of a local object is not moved on return by itself, hence the explicit move.
    return std::move(r.transcript);
}
