// The named providers: each answers with exactly the fields the module's datasets declare
// (names, types, sizes, fixed, required), typed values, the rows a payroll engineer expects,
// and a clear error for an unknown provider or a wrong parameter.
#include "tests/server/ServerFixture.h"

#include "platform/rtl/DateTime.h"

#include <QSqlQuery>

namespace {

using T = TFieldType;

// Size 0, not fixed and not required are the defaults, so number and date columns need only a name
// and a type. To mark such a column required, size and fixed must be spelled out first, as for
// COD_EMPR of DtsGnEmpre.
FieldDef f(const char* name, TFieldType type, int size = 0, bool fixed = false, bool required = false)
{
    return {QString::fromLatin1(name), type, size, fixed, required};
}

// The parameters cover one whole month of 2024. The last day is 29 for February and 31 otherwise,
// so pass February or a month of 31 days; the calls here use 1 and 7. FECFINA has to stay last,
// because WrongRequestsGetAClearError cuts it off with mid(0, 5).
QVector<ParamValue> contractPeriod(int company, double employee, const QString& contract, int provision, int month)
{
    return {integerParam("CODEMPR", company), floatParam("CODEMPL", employee), stringParam("NROCONT", contract),
            integerParam("CODPROV", provision), dateParam("FECINIC", 2024, month, 1),
            dateParam("FECFINA", 2024, month, month == 2 ? 29 : 31)};
}

// The fields are compared by position, so they are listed in the order the provider must send
// them.
struct ProviderCase {
    const char* provider;
    QVector<ParamValue> params;
    QVector<FieldDef> fields;
};

// Turning a field into one line of text lets a single EXPECT_EQ compare all five attributes and
// print both sides when they differ; a fixed name of 25 ends in "(25) fixed".
std::string describe(const FieldDef& d)
{
    // Each arg call fills the lowest placeholders still open, so the calls must keep the order of
    // the format.
    return QStringLiteral("%1 %2(%3)%4%5")
        .arg(d.name, fieldTypeName(d.type))
        .arg(d.size)
        .arg(d.fixed ? " fixed" : "", d.required ? " required" : "")
        .toStdString();
}

class ProviderTest : public ServerTest {
protected:
    // A contract of company 1 that has liquidated provisions in January 2024.
    void firstLiquidatedContract(double& employee, QString& contract)
    {
        // The contract is read straight from the tables, not through a provider, so the expected
        // values do not depend on the code under test.
        QSqlQuery q(database().owner().db());
        // The upper bound is exclusive, so a liquidation at any time on January 31 still counts.
        // ORDER BY makes the choice of contract repeatable.
        ASSERT_TRUE(q.exec("SELECT cod_empl, nro_cont FROM nm_propa WHERE cod_empr = 1 AND cod_prov = 1"
                           " AND fec_liqu >= '2024-01-01' AND fec_liqu < '2024-02-01' ORDER BY nro_cont"));
        ASSERT_TRUE(q.next());
        employee = q.value(0).toDouble();
        contract = q.value(1).toString();
    }
};

// Only the shape is checked here: a provider that answers with no rows passes, as long as its
// fields are right.
TEST_P(ProviderTest, EveryProviderAnswersWithItsDeclaredFields)
{
    // Names are compared with their case, so COD_EMPR in DtsGnEmpre and cod_empr in DtsPNmTProt
    // are different expectations.
    const QVector<ProviderCase> cases{
        {"DtsPNmPropa", contractPeriod(1, 10000000, "000001", 1, 1),
         {f("COD_EMPL", T::ftFloat), f("NOM_EMPL", T::ftString, 25, true), f("APE_EMPL", T::ftString, 25, true),
          f("NRO_CONT", T::ftString, 12, true), f("COD_PROV", T::ftSmallint), f("IND_PROV", T::ftString, 1, true),
          f("FEC_LIQU", T::ftDateTime), f("NIT_BENE", T::ftFloat), f("BAS_LIQU", T::ftFloat), f("VAL_LIQU", T::ftFloat),
          f("COD_CCOS", T::ftSmallint)}},
        {"DtsPNmBasPr", contractPeriod(1, 10000000, "000001", 1, 1),
         {f("COD_CONC", T::ftSmallint), f("VAL_BASE", T::ftFloat), f("FEC_LIQU", T::ftDateTime),
          f("NOM_CONC", T::ftString, 40, true)}},
        {"DtsPNmTProt", {integerParam("codempr", 1)},
         {f("cod_empr", T::ftSmallint), f("cod_prot", T::ftSmallint), f("nom_prot", T::ftString, 40, true)}},
        {"DtsPNmBepro", {integerParam("codempr", 1)},
         {f("cod_empr", T::ftSmallint), f("cod_prov", T::ftSmallint), f("nom_prov", T::ftString, 40, true),
          f("ind_prov", T::ftString, 1, true)}},
        {"DtsPNmProto", {integerParam("codempr", 1), smallintParam("codprot", 1)},
         {f("cod_conc", T::ftSmallint), f("nom_conc", T::ftString, 40, true), f("abr_conc", T::ftString, 8, true)}},
        {"DtsPNmMdeja", {integerParam("codempr", 1)}, {f("cod_mdej", T::ftString, 5, true), f("nom_mdej", T::ftString, 40, true)}},
        {"DtsPNmParco", {integerParam("codempr", 1)}, {f("cod_suel", T::ftSmallint)}},
        {"DtsGnEmpre", {smallintParam("PSM_COD_EMPR", 1)},
         {f("COD_EMPR", T::ftSmallint, 0, false, true), f("INI_EMPR", T::ftString, 10, true, true),
          f("NOM_EMPR", T::ftString, 80, true, true), f("BMP_REPO", T::ftBlob), f("NIT_EMPR", T::ftFloat, 0, false, true),
          f("PAI_EMPR", T::ftSmallint)}},
    };
    for (const ProviderCase& c : cases) {
        SCOPED_TRACE(c.provider);
        const Packet p = records(QString::fromLatin1(c.provider), c.params);
        // Fatal, because the loop below indexes both lists by the expected count; a mismatch ends
        // the test and leaves the later providers unchecked.
        ASSERT_EQ(p.fields.size(), c.fields.size());
        for (int i = 0; i < c.fields.size(); ++i) EXPECT_EQ(describe(p.fields[i]), describe(c.fields[i]));
        for (const Row& row : p.rows) ASSERT_EQ(row.size(), c.fields.size());
    }
    // The two datasets of the window that no code of the module opens still open.
    EXPECT_NO_THROW(records("DtsPPermiso"));
    EXPECT_NO_THROW(records("DtsPError"));
}

TEST_P(ProviderTest, CatalogueRowsAreTheCompanysAndTyped)
{
    const Packet prototypes = records("DtsPNmTProt", {integerParam("codempr", 1)});
    QVector<int> codes;
    // The codes are gathered in row order, so the comparison below fixes the order of the rows as
    // well as which ones come.
    for (int i = 0; i < prototypes.rows.size(); ++i) codes.append(valueOf(prototypes, i, "cod_prot").toInt32());
    // Only prototypes of base concepts (tip_prot 'B'); the settlement prototype 9 is left out.
    EXPECT_EQ(codes, (QVector<int>{demo::kPrototype3, demo::kPrototype10, demo::kPrototype12}));
    // The kind is checked apart from the value, since toInt32 on its own would not show which type
    // was sent.
    EXPECT_EQ(valueOf(prototypes, 0, "cod_empr").kind(), varSmallint);
    // Fixed fields arrive padded to their declared size: this name has 26 characters, so 14 blanks
    // follow it.
    EXPECT_EQ(valueOf(prototypes, 0, "nom_prot").toString(), QStringLiteral("BASE CESANTIAS E INTERESES").leftJustified(40));

    // Concepts in the prototype's own order, the salary concept where the prototype puts it.
    const Packet concepts = records("DtsPNmProto", {integerParam("codempr", 2), smallintParam("codprot", demo::kPrototype10)});
    ASSERT_EQ(concepts.rows.size(), 11);
    EXPECT_EQ(valueOf(concepts, 0, "cod_conc").toInt32(), 2);
    EXPECT_EQ(valueOf(concepts, 5, "cod_conc").toInt32(), demo::kSalaryConcept);
    // The same padding at size 8: six letters and two blanks.
    EXPECT_EQ(valueOf(concepts, 5, "abr_conc").toString(), QStringLiteral("SUELDO  "));

    const Packet parco = records("DtsPNmParco", {integerParam("codempr", 1)});
    ASSERT_EQ(parco.rows.size(), 1);
    EXPECT_EQ(valueOf(parco, 0, "cod_suel").toInt32(), demo::kSalaryConcept);

    EXPECT_EQ(records("DtsPNmBepro", {integerParam("codempr", 1)}).rows.size(), 5);
    EXPECT_EQ(records("DtsPNmMdeja", {integerParam("codempr", 1)}).rows.size(), 6);
    // A company without data gives an empty packet, not an error.
    EXPECT_TRUE(records("DtsPNmTProt", {integerParam("codempr", 77)}).rows.isEmpty());

    const Packet company = records("DtsGnEmpre", {smallintParam("PSM_COD_EMPR", 2)});
    ASSERT_EQ(company.rows.size(), 1);
    EXPECT_TRUE(valueOf(company, 0, "BMP_REPO").isBytes());
    // A Windows bitmap file starts with the two letters BM, so this shows the image bytes came
    // through unconverted from the first one.
    EXPECT_TRUE(valueOf(company, 0, "BMP_REPO").toBytes().startsWith("BM"));
    EXPECT_EQ(valueOf(company, 0, "NIT_EMPR").toDouble(), 800987654.0);

    // The asking user's own row, never anyone else's.
    const Packet permiso = records("DtsPPermiso");
    ASSERT_EQ(permiso.rows.size(), 1);
    EXPECT_EQ(valueOf(permiso, 0, "cod_usua").toString(), kTestUser);
}

// Ties two providers together: the base reported by DtsPNmPropa must equal the sum of the concept
// rows DtsPNmBasPr gives for the same contract, month and provision.
TEST_P(ProviderTest, ProvisionAndBasesOfOneContractInThePeriod)
{
    double employee = 0;
    QString contract;
    // An ASSERT inside the helper leaves only the helper; without this wrapper the test would go
    // on with employee 0 and an empty contract.
    ASSERT_NO_FATAL_FAILURE(firstLiquidatedContract(employee, contract));

    const Packet propa = records("DtsPNmPropa", contractPeriod(1, employee, contract, demo::kCesantias, 1));
    ASSERT_EQ(propa.rows.size(), 1);
    const Variant liquidated = valueOf(propa, 0, "FEC_LIQU");
    EXPECT_EQ(liquidated.kind(), varDate);
    // January 31 is also the FECFINA that was sent, so the end of the period is inclusive.
    // Comparing the whole number also rules out a time of day.
    EXPECT_EQ(liquidated.toDouble(), EncodeDate(2024, 1, 31));
    EXPECT_EQ(valueOf(propa, 0, "NRO_CONT").toString(), contract.leftJustified(12));
    EXPECT_EQ(valueOf(propa, 0, "IND_PROV").toString(), QStringLiteral("P"));
    const double base = valueOf(propa, 0, "BAS_LIQU").toDouble();
    EXPECT_GT(valueOf(propa, 0, "VAL_LIQU").toDouble(), 0.0);

    const Packet bases = records("DtsPNmBasPr", contractPeriod(1, employee, contract, demo::kCesantias, 1));
    double sum = 0;
    bool salary = false;
    for (int i = 0; i < bases.rows.size(); ++i) {
        sum += valueOf(bases, i, "VAL_BASE").toDouble();
        // One matching row anywhere is enough; later rows cannot reset the flag.
        salary |= valueOf(bases, i, "COD_CONC").toInt32() == demo::kSalaryConcept;
    }
    EXPECT_TRUE(salary);
    // Allows the last-digit rounding that adding up doubles can leave.
    EXPECT_DOUBLE_EQ(sum, base);

    // The contract's number is matched as sent by the module, trailing blanks and all; another
    // month, another company or another provision code find nothing.
    EXPECT_EQ(records("DtsPNmPropa", contractPeriod(1, employee, contract + "   ", demo::kCesantias, 1)).rows.size(), 1);
    // Each of these calls changes one argument of a request that found rows above, so an empty
    // answer comes from that one filter.
    EXPECT_TRUE(records("DtsPNmPropa", contractPeriod(1, employee, contract, demo::kCesantias, 7)).rows.isEmpty());
    EXPECT_TRUE(records("DtsPNmPropa", contractPeriod(2, employee, contract, demo::kCesantias, 1)).rows.isEmpty());
    EXPECT_TRUE(records("DtsPNmBasPr", contractPeriod(1, employee, contract, 99, 1)).rows.isEmpty());
}

TEST_P(ProviderTest, WrongRequestsGetAClearError)
{
    struct Bad {
        const char* provider;
        QVector<ParamValue> params;
        AppServerErrorKind kind;
        const char* messagePart;
    };
    // In order: an unknown provider, a missing parameter, one too many, one of the wrong type, and
    // a list without its sixth entry. The last column is the name the message has to mention.
    const QVector<Bad> cases{
        {"DtsPNoExiste", {}, AppServerErrorKind::NotFound, "DtsPNoExiste"},
        {"DtsPNmTProt", {}, AppServerErrorKind::BadRequest, "codempr"},
        {"DtsPNmTProt", {integerParam("codempr", 1), integerParam("otro", 2)}, AppServerErrorKind::BadRequest, "otro"},
        {"DtsPNmTProt", {stringParam("codempr", "uno")}, AppServerErrorKind::BadRequest, "codempr"},
        {"DtsPNmPropa", contractPeriod(1, 1, "1", 1, 1).mid(0, 5), AppServerErrorKind::BadRequest, "FECFINA"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.provider);
        try {
            records(QString::fromLatin1(c.provider), c.params);
            // Reached only if nothing was thrown. It records the failure without leaving the loop,
            // so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const AppServerError& e) {
            // Cast to int so that a mismatch prints as plain numbers.
            EXPECT_EQ(int(e.kind), int(c.kind));
            EXPECT_TRUE(e.Message.contains(QLatin1String(c.messagePart))) << e.Message.toStdString();
        }
    }
    // The server is still fine afterwards.
    EXPECT_EQ(records("DtsPNmParco", {integerParam("codempr", 1)}).rows.size(), 1);
}

// The TEST_P bodies above run once for each server case listed here; without this line none of
// them would run.
INSTANTIATE_TEST_SUITE_P(, ProviderTest, allServerCases(), serverCaseName);

}  // namespace
