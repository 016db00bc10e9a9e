// Parameters of provider datasets: the ":NAME" markers a command text declares, values that
// persist across Close and across a new command text, assignment in the declared type, and the
// command text and parameters reaching the server with the open (the provision existence check
// and the host class's SQL lines).
#include "platform/data/DatabaseError.h"
#include "tests/data/ServerFixture.h"

#include <QStringList>

namespace {

// Covers the path of a parameter from command text to server. Setting a text extracts its markers
// and rebuilds the parameter list, values are then assigned by name, and the open sends both
// along. Marker extraction and type conversion are checked with tables of named cases, and list
// handling and SQL line splitting on datasets without a server. The tests built on ServerTest open
// real queries, where a wrong or missing value shows up in the rows returned.
struct MarkerCase {
    const char* name;
    QString text;
    QStringList markers;
};
// GoogleTest finds this overload by argument lookup and prints the case name in failures instead
// of the object's bytes.
void PrintTo(const MarkerCase& c, std::ostream* out) { *out << c.name; }

class ParameterMarkersTest : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(ParameterMarkersTest, AreTheDistinctNamesOutsideQuotesAndComments)
{
    // List equality checks order and spelling as well as membership.
    EXPECT_EQ(ParameterMarkers(GetParam().text), GetParam().markers);
}

// The case name becomes the test name's suffix, so it must be unique here and use only letters,
// digits and underscores. A repeated marker keeps its first spelling: ":Cod" then ":COD" gives
// just "Cod". A double colon is skipped whole, so "a::integer = :SI" gives only "SI".
INSTANTIATE_TEST_SUITE_P(
    Cases, ParameterMarkersTest,
    ::testing::Values(
        MarkerCase{"InOrderOfAppearance", "select 1 from t where b = :B and a = :a", {"B", "a"}},
        MarkerCase{"RepeatedNameInAnyCaseIsOne", "where x = :Cod or y = :COD", {"Cod"}},
        MarkerCase{"DigitsAndUnderscore", "where e = :PSM_COD_EMPR2", {"PSM_COD_EMPR2"}},
        MarkerCase{"InsideSingleQuotes", "where a = ':NO' and b = :SI", {"SI"}},
        MarkerCase{"InsideDoubleQuotes", "select \"a:NO\" from t where b = :SI", {"SI"}},
        MarkerCase{"LineComment", "select 1 -- :NO\r\n where b = :SI", {"SI"}},
        MarkerCase{"BlockComment", "select /* :NO */ 1 where b = :SI", {"SI"}},
        MarkerCase{"CastIsNoMarker", "where a::integer = :SI", {"SI"}},
        MarkerCase{"LoneColon", "where a : b", {}},
        MarkerCase{"UnclosedQuoteHidesTheRest", "where a = ':NO", {}},
        MarkerCase{"ExistenceCheck",
                   "SELECT DISTINCT 1 FROM NM_PROPA WHERE COD_PROV = :CODPROV AND FEC_LIQU >= :FECINIC AND FEC_LIQU <= :FECFINA",
                   {"CODPROV", "FECINIC", "FECFINA"}}),
    [](const ::testing::TestParamInfo<MarkerCase>& info) { return std::string(info.param.name); });

TEST(ParamsTest, NewCommandTextKeepsTheValuesOfParametersItStillNames)
{
    TClientDataSet ds;
    ds.SetCommandText(QStringLiteral("select 1 from t where a = :CODPROV and b = :FECINIC"));
    ASSERT_EQ(ds.Params.Count(), 2);
    // A parameter created from a marker starts as an input with no type and a null value; the
    // setters below supply the type.
    EXPECT_EQ(ds.Params[0].ParamType, ptInput);
    EXPECT_EQ(ds.Params[0].DataType, TFieldType::ftUnknown);
    EXPECT_TRUE(ds.Params[0].IsNull());
    // Lookup ignores case, so this sets the parameter declared as CODPROV.
    ds.Params.ParamByName(QStringLiteral("codprov")).SetAsInteger(3);
    ds.Params.ParamByName(QStringLiteral("FECINIC")).SetAsDate(45292);

    // The list follows the new text's order and spelling. CODPROV moves from position 0 to 1 and
    // becomes "codprov" with its integer 3 intact, FECFINA arrives null, and FECINIC is dropped
    // with its value.
    ds.SetCommandText(QStringLiteral("select 1 from t where b = :FECFINA and a = :codprov"));
    ASSERT_EQ(ds.Params.Count(), 2);
    EXPECT_EQ(ds.Params[0].Name, QStringLiteral("FECFINA"));
    EXPECT_TRUE(ds.Params[0].IsNull());
    EXPECT_EQ(ds.Params[1].Name, QStringLiteral("codprov"));
    EXPECT_EQ(ds.Params[1].DataType, TFieldType::ftInteger);
    EXPECT_EQ(ds.Params[1].Value, Variant(3));
    EXPECT_EQ(ds.Params.FindParam(QStringLiteral("FECINIC")), nullptr);

    // The text it already holds: nothing is parsed again, nothing changes.
    ds.Params.CreateParam(TFieldType::ftSmallint, QStringLiteral("extra"));
    ds.SetCommandText(ds.CommandText());
    // Two from the text plus the one added by hand. The text does not name "extra", so a rebuild
    // would have removed it.
    EXPECT_EQ(ds.Params.Count(), 3);
    // An empty text names no parameters, so the list is emptied, including the one added by hand.
    ds.SetCommandText(QString());
    EXPECT_EQ(ds.Params.Count(), 0);
}

TEST(ParamsTest, UnknownNameAndPositionRaiseTheListsErrors)
{
    TClientDataSet ds;
    // The dataset's name becomes the prefix of the error message checked below.
    ds.SetName(QStringLiteral("QryNmPropa"));
    ds.Params.CreateParam(TFieldType::ftSmallint, QStringLiteral("CODEMPR"));
    try {
        ds.Params.ParamByName(QStringLiteral("CODEMPL"));
        // Reached only if nothing was thrown, so a missing exception fails the test.
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message, QStringLiteral("QryNmPropa: Parameter 'CODEMPL' not found"));
    }
    try {
        (void)ds.Params[1];
        FAIL();
    } catch (const EListError& e) {
        // With one parameter, 0 is the only valid position and 1 is the first one out of bounds.
        EXPECT_EQ(e.Message, QStringLiteral("List index out of bounds (1)"));
    }
    EXPECT_THROW((void)ds.Params[-1], EListError);
}

// AssignValue: the value converted to the declared type, which stays.
struct AssignCase {
    const char* name;
    TFieldType declared;
    Variant value;
    Variant expected;  // with its kind
};
void PrintTo(const AssignCase& c, std::ostream* out) { *out << c.name; }

class AssignValueTest : public ::testing::TestWithParam<AssignCase> {};

TEST_P(AssignValueTest, ConvertsToTheDeclaredType)
{
    const AssignCase& c = GetParam();
    TParam param(QStringLiteral("P"), c.declared, ptInput);
    param.AssignValue(c.value);
    EXPECT_EQ(param.DataType, c.declared);
    // The kind is compared on its own, so the test does not depend on equality telling a small
    // integer 7 from an integer 7.
    EXPECT_EQ(param.Value.vt(), c.expected.vt());
    EXPECT_EQ(param.Value, c.expected);
}

// 2.5 lies halfway between 2 and 3 and goes to the even 2. An unset variant is stored as Null,
// while an untyped parameter takes the value with its kind unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, AssignValueTest,
    ::testing::Values(
        AssignCase{"IntegerIntoSmallInt", TFieldType::ftSmallint, Variant(7), Variant::fromSmallInt(7)},
        AssignCase{"SmallIntIntoInteger", TFieldType::ftInteger, Variant::fromSmallInt(7), Variant::fromInteger(7)},
        AssignCase{"DoubleIntoIntegerRoundsHalfToEven", TFieldType::ftInteger, Variant(2.5), Variant::fromInteger(2)},
        AssignCase{"IntegerIntoFloat", TFieldType::ftFloat, Variant(3), Variant::fromDouble(3)},
        AssignCase{"NumberIntoString", TFieldType::ftString, Variant(15), Variant(QStringLiteral("15"))},
        AssignCase{"DoubleIntoDate", TFieldType::ftDate, Variant(45322.0), Variant::fromDate(45322)},
        AssignCase{"UntypedKeepsTheValue", TFieldType::ftUnknown, Variant::fromInt64(5), Variant::fromInt64(5)},
        AssignCase{"EmptyBecomesNull", TFieldType::ftSmallint, Variant(), Variant::Null()}),
    [](const ::testing::TestParamInfo<AssignCase>& info) { return std::string(info.param.name); });

TEST(ParamsTest, AssignValueRefusesWhatTheDeclaredTypeCannotHold)
{
    TParam small(QStringLiteral("CODPROV"), TFieldType::ftSmallint, ptInput);
    small.SetAsSmallInt(4);
    // A 16-bit signed integer ends at 32767, so 70000 must raise rather than wrap.
    EXPECT_THROW(small.AssignValue(Variant(70000)), EVariantError);
    EXPECT_THROW(small.AssignValue(Variant(QStringLiteral("cuatro"))), EVariantError);
    EXPECT_EQ(small.Value, Variant::fromSmallInt(4));  // unchanged after a failed assignment
}

// The provision existence check: the text replaced at run time, parameters by name, one open.
class ExistenceCheckTest : public ServerTest {
protected:
    // Gives 1 if the provision has a row dated in that month of 2024, otherwise null. Each call
    // builds its own dataset, so no value carries over from an earlier check.
    Variant check(int provision, int month)
    {
        auto ds = freeQuery(QStringLiteral("SELECT DISTINCT 1 FROM NM_PROPA WHERE COD_PROV = :CODPROV"
                                           " AND FEC_LIQU >= :FECINIC AND FEC_LIQU <= :FECFINA"));
        ds->Params.ParamByName(QStringLiteral("CODPROV")).SetAsInteger(provision);
        ds->Params.ParamByName(QStringLiteral("FECINIC")).SetAsDate(EncodeDate(2024, month, 1));
        // Both ends of the range are inclusive, so the last day must fit the month: for month 2
        // the range is 1 to 29 February, 2024 being a leap year.
        ds->Params.ParamByName(QStringLiteral("FECFINA")).SetAsDate(EncodeDate(2024, month, DaysInMonth(2024, month)));
        ds->Open();
        // DISTINCT over a constant yields at most one row. With no row, reading the field gives
        // null instead of raising, and callers rely on that.
        return ds->Fields()[0]->Value();
    }
};

TEST_F(ExistenceCheckTest, FindsTheLiquidatedMonthsOnly)
{
    EXPECT_EQ(check(1, 1), Variant(1));
    EXPECT_EQ(check(5, 2), Variant(1));
    EXPECT_TRUE(check(1, 3).isNull());  // the demo liquidates January and February only
    // January has rows for provision 1, so here it is the provision code that finds nothing.
    EXPECT_TRUE(check(77, 1).isNull());
}

TEST_F(ServerTest, ParameterValuesPersistAcrossCloseAndGoWithEveryOpen)
{
    auto ds = freeQuery(QStringLiteral("select cod_prot, nom_prot from nm_tprot where cod_empr = :EMPRESA"
                                       " and tip_prot = :TIPO order by cod_prot"));
    ds->Params.ParamByName(QStringLiteral("EMPRESA")).SetAsSmallInt(2);
    ds->Params.ParamByName(QStringLiteral("TIPO")).SetAsString(QStringLiteral("L"));
    ds->Open();
    ASSERT_EQ(ds->RecordCount(), 1);
    EXPECT_EQ(ds->FieldByName(QStringLiteral("cod_prot"))->AsInteger(), 9);
    ds->Close();
    // The value keeps its small integer kind after Close, not just its number.
    EXPECT_EQ(ds->Params[0].Value, Variant::fromSmallInt(2));
    // Only TIPO is set again; the second open still uses company 2 from before the close.
    ds->Params.ParamByName(QStringLiteral("TIPO")).SetAsString(QStringLiteral("B"));
    ds->Open();
    EXPECT_EQ(ds->RecordCount(), 3);
}

TEST_F(ServerTest, ParameterWithoutValueReachesTheServerAsNull)
{
    // EMPRESA is never assigned. In SQL a comparison with null is not true for any row, so the
    // open succeeds and returns nothing.
    auto ds = freeQuery(QStringLiteral("select cod_prot from nm_tprot where cod_empr = :EMPRESA"));
    ds->Open();
    EXPECT_TRUE(ds->IsEmpty());
}

TEST(SClientDataSetTest, SqlLinesEndInCarriageReturnLineFeed)
{
    SClientDataSet ds;
    ds.SetSQL({QStringLiteral("select a.cod_empr,"), QStringLiteral("  from nm_contr a"), QString()});
    // Every line gets a terminator, the empty last one too, so the text ends in two pairs.
    EXPECT_EQ(ds.CommandText(), QStringLiteral("select a.cod_empr,\r\n  from nm_contr a\r\n\r\n"));
    // The final terminator does not start another line: three lines go in and three come back.
    EXPECT_EQ(ds.SQL(), (QStringList{"select a.cod_empr,", "  from nm_contr a", ""}));
    ds.SetCommandText(QStringLiteral("uno\ndos\r\ntres"));
    // A bare line feed separates lines just as a full pair does, and the last line needs no
    // terminator.
    EXPECT_EQ(ds.SQL(), (QStringList{"uno", "dos", "tres"}));
    ds.SetSQL({});
    // No lines give an empty text, not a lone terminator.
    EXPECT_TRUE(ds.CommandText().isEmpty());
    EXPECT_TRUE(ds.SQL().isEmpty());
    EXPECT_EQ(ds.Company, 0);
    EXPECT_TRUE(ds.SAuditFields);
}

TEST_F(ServerTest, SqlLinesAreTheCommandTextSentToTheProvider)
{
    auto ds = dataSet(QStringLiteral("DtsPNmContr"), QStringLiteral("QryNmContr"));
    ds->SetSQL({QStringLiteral("select a.cod_empr, a.cod_empl, b.nom_empl, a.nro_cont"),
                QStringLiteral("  from nm_contr a,bi_emple b"), QStringLiteral(" where a.cod_empr = b.cod_empr"),
                QStringLiteral("   and a.cod_empl = b.cod_Empl")});
    // The query-by-example button adds its conditions to the base text.
    ds->SetCommandText(ds->CommandText() + QStringLiteral(" and a.cod_empr = 2"));
    // The joined lines end in a line break, so the appended condition continues the where clause.
    // The checks below depend on the server running this extended text.
    ds->Open();
    // This test adds no fields itself; the four match the columns of the select list.
    EXPECT_EQ(ds->FieldCount(), 4);
    EXPECT_EQ(ds->RecordCount(), 8);
    EXPECT_EQ(ds->FieldByName(QStringLiteral("cod_empr"))->AsInteger(), 2);
}

}  // namespace
