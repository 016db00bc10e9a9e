// The two providers that run the client's query text: the module's own texts run with the
// fields its datasets declare, and anything but one SELECT over the payroll tables is refused
// with a clear error and changes nothing, on both databases and over both transports; UPPER
// and LOWER map accented letters and ñ on both.
#include "tests/server/ServerFixture.h"

#include "platform/rtl/DateTime.h"
#include "server/LocalAppServer.h"

#include <chrono>

namespace {

using T = TFieldType;

const QString kContractText = QStringLiteral(
    "select a.cod_empr, a.cod_empl, b.nom_empl, b.ape_empl, a.nro_cont,\r\n"
    "       a.ind_acti, a.cod_tnom, a.cod_ccos, a.cod_cenp, a.cod_gpro,\r\n"
    "       a.sue_basi, a.con_fij1, a.con_fij2, a.con_fij3,\r\n"
    "       b.cod_inte, a.cod_carg, a.cod_niv1, a.cod_niv2, a.cod_niv3,\r\n"
    "       a.cod_niv4, a.cod_niv5, a.cod_niv6, a.cod_niv7, a.rmt_nive,\r\n"
    "       a.act_esta, a.act_usua, a.act_hora, a.fec_ingr, a.tip_rete,\r\n"
    "       b.tel_trab, b.dir_part, a.fec_deja, a.cod_mdej, a.sus_patr\r\n"
    "  from nm_contr a,bi_emple b\r\n"
    " where a.cod_empr = b.cod_empr\r\n"
    "   and a.cod_empl = b.cod_Empl\r\n");

const QString kExistenceCheck = QStringLiteral(
    "SELECT DISTINCT 1 FROM NM_PROPA WHERE COD_PROV = :CODPROV AND FEC_LIQU >= :FECINIC AND FEC_LIQU <= :FECFINA");

QVector<ParamValue> period(int provision, int month)
{
    return {integerParam("CODPROV", provision), dateParam("FECINIC", 2024, month, 1),
            dateParam("FECFINA", 2024, month, DaysInMonth(2024, month))};
}

class FreeQueryTest : public ServerTest {
protected:
    // What a refused text must not have changed: contracts, their salaries, users, reasons.
    QString fingerprint()
    {
        return QStringLiteral("%1/%2/%3/%4")
            .arg(database().count("SELECT count(*) FROM nm_contr"))
            .arg(database().count("SELECT CAST(sum(sue_basi) / 1000 AS INTEGER) FROM nm_contr"))
            .arg(database().count("SELECT count(*) FROM sg_usuar"))
            .arg(database().count("SELECT count(*) FROM nm_mdeja"));
    }
};

TEST_P(FreeQueryTest, ContractSelectionHasTheDatasetsFields)
{
    struct Expected {
        const char* name;
        TFieldType type;
        int size;
        bool fixed;
    };
    const Expected expected[] = {
        {"cod_empr", T::ftSmallint, 0, false}, {"cod_empl", T::ftFloat, 0, false},    {"nom_empl", T::ftString, 25, false},
        {"ape_empl", T::ftString, 25, false},  {"nro_cont", T::ftString, 12, false},  {"ind_acti", T::ftString, 1, false},
        {"cod_tnom", T::ftSmallint, 0, false}, {"cod_ccos", T::ftSmallint, 0, false}, {"cod_cenp", T::ftSmallint, 0, false},
        {"cod_gpro", T::ftSmallint, 0, false}, {"sue_basi", T::ftFloat, 0, false},    {"con_fij1", T::ftFloat, 0, false},
        {"con_fij2", T::ftFloat, 0, false},    {"con_fij3", T::ftFloat, 0, false},    {"cod_inte", T::ftString, 6, false},
        {"cod_carg", T::ftString, 6, false},   {"cod_niv1", T::ftInteger, 0, false},  {"cod_niv2", T::ftInteger, 0, false},
        {"cod_niv3", T::ftInteger, 0, false},  {"cod_niv4", T::ftInteger, 0, false},  {"cod_niv5", T::ftInteger, 0, false},
        {"cod_niv6", T::ftInteger, 0, false},  {"cod_niv7", T::ftInteger, 0, false},  {"rmt_nive", T::ftInteger, 0, false},
        {"act_esta", T::ftString, 1, false},   {"act_usua", T::ftString, 8, false},   {"act_hora", T::ftDateTime, 0, false},
        {"fec_ingr", T::ftDateTime, 0, false}, {"tip_rete", T::ftString, 1, true},    {"tel_trab", T::ftString, 20, true},
        {"dir_part", T::ftString, 50, true},   {"fec_deja", T::ftDateTime, 0, false}, {"cod_mdej", T::ftString, 5, true},
        {"sus_patr", T::ftString, 1, false},
    };
    const Packet p = records("DtsPNmContr", {}, kContractText);
    ASSERT_EQ(p.fields.size(), int(std::size(expected)));
    for (int i = 0; i < p.fields.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(p.fields[i].name, QLatin1String(expected[i].name));
        EXPECT_EQ(fieldTypeName(p.fields[i].type), fieldTypeName(expected[i].type));
        if (expected[i].type == T::ftString) {
            EXPECT_EQ(p.fields[i].size, expected[i].size);
            EXPECT_EQ(p.fields[i].fixed, expected[i].fixed);
        }
    }
    EXPECT_EQ(p.rows.size(), database().count("SELECT count(*) FROM nm_contr"));
    int retired = 0;
    for (int i = 0; i < p.rows.size(); ++i) {
        EXPECT_EQ(valueOf(p, i, "fec_ingr").kind(), varDate);
        if (valueOf(p, i, "ind_acti").toString() == QLatin1String("I")) {
            ++retired;
            EXPECT_EQ(valueOf(p, i, "fec_deja").kind(), varDate);
        } else {
            EXPECT_TRUE(valueOf(p, i, "fec_deja").isNull());
        }
    }
    EXPECT_GT(retired, 0);

    // The query-by-example button adds the user's conditions after the base text.
    const Packet one = records("DtsPNmContr", {}, kContractText + QStringLiteral(" and a.cod_empr = 2 and a.ind_acti = 'A'"));
    EXPECT_EQ(one.rows.size(), database().count("SELECT count(*) FROM nm_contr WHERE cod_empr = 2 AND ind_acti = 'A'"));
}

TEST_P(FreeQueryTest, ProvisionExistenceCheckAndLookups)
{
    const Packet found = records("DtsPTemporal", period(demo::kPrima, 2), kExistenceCheck);
    ASSERT_EQ(found.rows.size(), 1);
    EXPECT_EQ(found.rows[0][0], Variant(1));
    EXPECT_TRUE(records("DtsPTemporal", period(demo::kPrima, 11), kExistenceCheck).rows.isEmpty());
    EXPECT_TRUE(records("DtsPTemporal", period(99, 2), kExistenceCheck).rows.isEmpty());

    const Packet prototypes = records("DtsPTemporal", {}, "select cod_prot, nom_prot from nm_tprot\r\nwhere cod_empr = 1\r\n  and tip_prot = 'B'\r\n");
    EXPECT_EQ(prototypes.rows.size(), 3);
    ASSERT_EQ(prototypes.fields.size(), 2);
    EXPECT_EQ(prototypes.fields[1].size, 40);

    try {
        records("DtsPTemporal", {integerParam("CODPROV", 1)}, kExistenceCheck);
        ADD_FAILURE() << "a missing parameter was accepted";
    } catch (const AppServerError& e) {
        EXPECT_EQ(int(e.kind), int(AppServerErrorKind::BadRequest));
        EXPECT_TRUE(e.Message.contains("FECINIC")) << e.Message.toStdString();
    }
}

TEST_P(FreeQueryTest, UpperAndLowerMapAccentedLettersAndEnye)
{
    // The lookup's upper-cased criteria run here: UPPER must map á and ñ, not ASCII only.
    const Packet mapped = records("DtsPTemporal", {},
                                  "select upper('Nómina base'), lower('AÑO') from gn_empre where cod_empr = 1");
    ASSERT_EQ(mapped.rows.size(), 1);
    EXPECT_EQ(mapped.rows[0][0], Variant(QStringLiteral("NÓMINA BASE")));
    EXPECT_EQ(mapped.rows[0][1], Variant(QStringLiteral("año")));
}

TEST_P(FreeQueryTest, AnythingButOneSelectOverPayrollTablesIsRefusedAndChangesNothing)
{
    const QString before = fingerprint();
    struct Refused {
        const char* why;
        const char* text;
        bool refusedByBoundary;  // "Consulta rechazada" on both databases (else a query error)
    };
    const Refused cases[] = {
        {"insert", "INSERT INTO nm_mdeja VALUES (1, 'XX', 'OTRO')", true},
        {"update", "update nm_contr set sue_basi = 0", true},
        {"delete", "DELETE FROM nm_contr", true},
        {"drop", "drop table nm_contr", true},
        {"two statements", "select 1; delete from nm_contr", true},
        {"second statement after a comment", "select 1 /* ; */ ; update nm_contr set sue_basi = 0 -- x", true},
        {"escaped quote hiding a separator", "select E'\\'' ; delete from nm_contr; --'", true},
        {"dollar quoting", "select $$ ; $$", true},
        {"users table", "select * from sg_usuar", true},
        {"users table in a subquery", "select cod_empr from nm_contr where exists (select 1 from sg_usuar)", true},
        {"users table joined", "select a.cod_empr, u.pwd_hash from nm_contr a, sg_usuar u", true},
        {"schema version table", "select * from qx_schema", true},
        {"writing common table expression", "with d as (delete from nm_contr returning *) select * from d", true},
        {"pragma", "PRAGMA query_only = 0", true},
        {"attach", "ATTACH DATABASE 'otra.db' AS otra", true},
        {"locking read", "select * from nm_contr for update", false},
        {"pragma function", "select * from pragma_table_info('sg_usuar')", false},
        {"extension loading", "select load_extension('libc.so.6')", false},
        {"empty text", "   ", true},
        {"syntax error", "select from where", false},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.why);
        for (const char* provider : {"DtsPTemporal", "DtsPNmContr"}) {
            try {
                records(QString::fromLatin1(provider), {}, QString::fromUtf8(c.text));
                ADD_FAILURE() << provider << " ran it";
            } catch (const AppServerError& e) {
                EXPECT_EQ(int(e.kind), int(AppServerErrorKind::BadRequest)) << e.Message.toStdString();
                if (c.refusedByBoundary) {
                    EXPECT_TRUE(e.Message.startsWith("Consulta rechazada")) << e.Message.toStdString();
                }
            }
        }
    }
    EXPECT_EQ(fingerprint(), before);
    // The reader connection is still in order for the next query.
    EXPECT_EQ(records("DtsPTemporal", period(demo::kPrima, 2), kExistenceCheck).rows.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(, FreeQueryTest, allServerCases(), serverCaseName);

class FreeQueryTimeLimitTest : public ServerTest {};

TEST_P(FreeQueryTimeLimitTest, ALongQueryIsCancelledAndTheNextOneRuns)
{
    LocalServerOptions options;
    options.freeQueries.timeLimit = std::chrono::milliseconds(300);
    LocalAppServer server(database().target(), options);
    const auto started = std::chrono::steady_clock::now();
    try {
        server.getRecords(who(), "DtsPTemporal", "select count(*) from nm_baspr a, nm_baspr b, nm_baspr c", {});
        ADD_FAILURE() << "the query was not cancelled";
    } catch (const AppServerError& e) {
        EXPECT_EQ(int(e.kind), int(AppServerErrorKind::Timeout)) << e.Message.toStdString();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(server.getRecords(who(), "DtsPTemporal", kExistenceCheck, period(demo::kPrima, 2)).rows.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(, FreeQueryTimeLimitTest, embeddedServerCases(), serverCaseName);

}  // namespace
