// The dataset opener: positional values converted by the parameter's declared type (or by the
// value's kind), the comparison that spares an unchanged reopen, the message for a parameter
// left without value, and what each failure leaves behind. On the module's own providers
// (company prototypes, a prototype's concepts) through the real in-process server.
#include "shared/AbrirConsulta.h"

#include "platform/rtl/Strings.h"
#include "tests/data/ServerFixture.h"

namespace {

// Holds two closed datasets for each test: prototypes_ with one parameter and concepts_ with two,
// the second being needed for whatever depends on position. Each has a counter of its open and
// scroll events, which is how the tests tell a real reopen from a mere rewind.
class AbrirConsultaTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        // Both names show up in expected messages: the provider name in server errors, the query
        // name in the message for a parameter without value.
        prototypes_ = dataSet(QStringLiteral("DtsPNmTProt"), QStringLiteral("QryNmTProt"));
        prototypes_->Params.CreateParam(TFieldType::ftSmallint, QStringLiteral("codempr"));
        prototypes_->AddField(QStringLiteral("cod_empr"), TFieldType::ftSmallint);
        prototypes_->AddField(QStringLiteral("cod_prot"), TFieldType::ftSmallint);
        prototypes_->AddField(QStringLiteral("nom_prot"), TFieldType::ftString, 40, true);
        prototypeEvents_ = std::make_unique<EventCounter>(prototypes_.get());

        concepts_ = dataSet(QStringLiteral("DtsPNmProto"), QStringLiteral("QryNmProto"));
        // Creation order matters, since AbrirConsulta matches values to parameters by position:
        // codempr is position 1 in the messages and index 0 in Params, codprot is 2 and 1.
        concepts_->Params.CreateParam(TFieldType::ftSmallint, QStringLiteral("codempr"));
        concepts_->Params.CreateParam(TFieldType::ftSmallint, QStringLiteral("codprot"));
        concepts_->AddField(QStringLiteral("cod_conc"), TFieldType::ftSmallint);
        concepts_->AddField(QStringLiteral("nom_conc"), TFieldType::ftString, 40, true);
        concepts_->AddField(QStringLiteral("abr_conc"), TFieldType::ftString, 8, true);
        conceptEvents_ = std::make_unique<EventCounter>(concepts_.get());
    }

    // Turns the outcome of a call into a text, so that success and failure can be compared in one
    // line. Only Exception and its descendants are caught; anything else escapes and fails the
    // test.
    static QString failureOf(TClientDataSet* ds, const QVector<Variant>& values)
    {
        try {
            AbrirConsulta(ds, values);
        } catch (const Exception& e) {
            return e.Message;
        }
        return QStringLiteral("(no failure)");
    }

    // Reads the company from the current row, so it shows which parameter value the server really
    // used and not just what Params holds. It needs an open dataset with a row.
    int company() const { return prototypes_->FieldByName(QStringLiteral("cod_empr"))->AsInteger(); }

    std::unique_ptr<SClientDataSet> prototypes_, concepts_;
    // Declared after the datasets so that the counters are destroyed first, while the datasets
    // they were built on still exist.
    std::unique_ptr<EventCounter> prototypeEvents_, conceptEvents_;
};

// The value goes in as a 32-bit integer and must be held as varSmallint, because the declared type
// of the parameter decides the kind, not the caller's variant.
TEST_F(AbrirConsultaTest, OpensOnTheFirstRowWithTheValueInTheDeclaredType)
{
    AbrirConsulta(prototypes_.get(), {Variant::fromInteger(1)});
    ASSERT_TRUE(prototypes_->Active());
    EXPECT_EQ(prototypes_->RecNo(), 1);
    EXPECT_EQ(prototypes_->RecordCount(), 3);
    EXPECT_EQ(prototypes_->Params[0].Value.vt(), varSmallint);
    EXPECT_EQ(prototypeEvents_->opens, 1);
}

TEST_F(AbrirConsultaTest, EqualValueOfAnyNumericKindDoesNotReopenButRewinds)
{
    AbrirConsulta(prototypes_.get(), {Variant::fromInteger(1)});
    // The parameter holds a SmallInt 1, and each pass offers the same number in another kind.
    // Moving to the last of the three rows first makes the RecNo check meaningful: only a rewind
    // can bring it back to 1 while the open count stays at 1.
    for (const Variant& same : {Variant::fromSmallInt(1), Variant::fromInteger(1), Variant::fromByte(1),
                                Variant::fromInt64(1), Variant::fromDouble(1.0), Variant::fromCurrency(1)}) {
        prototypes_->Last();
        AbrirConsulta(prototypes_.get(), {same});
        EXPECT_EQ(prototypeEvents_->opens, 1) << Variant::kindName(same.vt()).toStdString();
        EXPECT_EQ(prototypes_->RecNo(), 1);
    }
}

TEST_F(AbrirConsultaTest, OtherValueReopensWithItOnTheFirstRow)
{
    AbrirConsulta(prototypes_.get(), {Variant(1)});
    // Leaves the first row, so that RecNo 1 at the end cannot be a leftover of the earlier
    // position.
    prototypes_->Next();
    AbrirConsulta(prototypes_.get(), {Variant(2)});
    EXPECT_EQ(prototypeEvents_->opens, 2);
    EXPECT_EQ(prototypes_->Params[0].Value, Variant::fromSmallInt(2));
    EXPECT_EQ(company(), 2);
    EXPECT_EQ(prototypes_->RecNo(), 1);
}

// An absent value, Null or empty, neither overwrites the parameter nor counts as equal. The first
// such call finds the dataset closed and the second finds it open, yet both open it again with the
// 2 assigned at the start, taking the count from 1 to 3.
TEST_F(AbrirConsultaTest, AbsentValueKeepsTheEarlierOneAndAlwaysReopens)
{
    AbrirConsulta(prototypes_.get(), {Variant(2)});
    prototypes_->Close();
    AbrirConsulta(prototypes_.get(), {Variant::Null()});
    EXPECT_EQ(prototypeEvents_->opens, 2);
    EXPECT_EQ(company(), 2);
    AbrirConsulta(prototypes_.get(), {Variant()});
    EXPECT_EQ(prototypeEvents_->opens, 3);
    EXPECT_EQ(company(), 2);
}

// With an empty list there is nothing to compare, so the open dataset is not spared: the two calls
// after the first raise the count to 3, still with company 1 in the parameter. This is the way to
// refresh with the same parameters.
TEST_F(AbrirConsultaTest, NoValuesAlwaysReopens)
{
    AbrirConsulta(prototypes_.get(), {Variant(1)});
    AbrirConsulta(prototypes_.get(), {});
    AbrirConsulta(prototypes_.get(), {});
    EXPECT_EQ(prototypeEvents_->opens, 3);
    EXPECT_EQ(company(), 1);
}

// The check comes after the given values are assigned and before the open, so a failure leaves no
// open event but does leave the assigned values in place.
TEST_F(AbrirConsultaTest, InputParameterWithoutValueStopsTheOpenNamingPositionAndDataset)
{
    const QString first = QStringLiteral("No se ha asignado el parámetro 1 de la consulta QryNmTProt");
    EXPECT_EQ(failureOf(prototypes_.get(), {Variant::Null()}), first);
    EXPECT_EQ(failureOf(prototypes_.get(), {}), first);
    EXPECT_FALSE(prototypes_->Active());
    EXPECT_EQ(prototypeEvents_->opens, 0);

    // The first such parameter in list order, also beyond the given values.
    EXPECT_EQ(failureOf(concepts_.get(), {Variant(1)}), QStringLiteral("No se ha asignado el parámetro 2 de la consulta QryNmProto"));
    // The 1 assigned by the failed call stays, and the next call relies on it: its empty first
    // value keeps that 1, its second supplies the 3, and the open succeeds.
    EXPECT_EQ(concepts_->Params[0].Value, Variant::fromSmallInt(1));
    EXPECT_EQ(failureOf(concepts_.get(), {Variant(), Variant(3)}), QStringLiteral("(no failure)"));
    EXPECT_EQ(conceptEvents_->opens, 1);
}

TEST_F(AbrirConsultaTest, OnlyInputParametersMustHoldAValue)
{
    // Position 2 becomes an output parameter here and an input one again further down, where
    // clearing it must stop the open.
    concepts_->Params[1].ParamType = ptOutput;
    concepts_->Params[1].SetAsSmallInt(3);  // still sent: the provider needs it
    AbrirConsulta(concepts_.get(), {Variant(1)});
    EXPECT_TRUE(concepts_->Active());
    // Needed before the second half: the company value is again 1, and on an open dataset an equal
    // value only rewinds, so the check for missing values might not be reached.
    concepts_->Close();
    concepts_->Params[1].ParamType = ptInput;
    concepts_->Params[1].Clear();
    EXPECT_EQ(failureOf(concepts_.get(), {Variant(1)}), QStringLiteral("No se ha asignado el parámetro 2 de la consulta QryNmProto"));
}

// Values cover a prefix of the parameters. {1} matches the held (1, 2) and does not reopen; {2}
// differs and reopens with (2, 2), the second parameter keeping its earlier value; {2, 1} then
// replaces both positions' values and gives the other prototype's row count.
TEST_F(AbrirConsultaTest, FewerValuesThanParametersCompareAndAssignOnlyTheirPositions)
{
    AbrirConsulta(concepts_.get(), {Variant(1), Variant::fromSmallInt(2)});
    EXPECT_EQ(concepts_->RecordCount(), 11);  // prototype 2: ten concepts and the salary
    AbrirConsulta(concepts_.get(), {Variant(1)});
    EXPECT_EQ(conceptEvents_->opens, 1);
    AbrirConsulta(concepts_.get(), {Variant(2)});
    EXPECT_EQ(conceptEvents_->opens, 2);
    EXPECT_EQ(concepts_->Params[1].Value, Variant::fromSmallInt(2));
    EXPECT_EQ(concepts_->RecordCount(), 11);
    AbrirConsulta(concepts_.get(), {Variant(2), Variant(1)});
    EXPECT_EQ(concepts_->RecordCount(), 4);  // prototype 1: three concepts and the salary
}

// The rewind is skipped when there are no rows: the equal second call leaves both the open and the
// scroll counts at 1, and RecNo stays 0.
TEST_F(AbrirConsultaTest, EmptyResultOpensWithoutMoving)
{
    AbrirConsulta(prototypes_.get(), {Variant(99)});
    EXPECT_TRUE(prototypes_->Active());
    EXPECT_TRUE(prototypes_->IsEmpty());
    EXPECT_EQ(prototypes_->RecNo(), 0);
    EXPECT_EQ(prototypeEvents_->scrolls, 1);  // the open's own
    AbrirConsulta(prototypes_.get(), {Variant(99)});
    EXPECT_EQ(prototypeEvents_->opens, 1);
    EXPECT_EQ(prototypeEvents_->scrolls, 1);
}

// 70000 - 65536 = 4464 is what the parameter keeps. The comparison uses the caller's value as
// given, 70000 against 4464, so it fails each time and the same call opens twice.
TEST_F(AbrirConsultaTest, SmallIntKeepsTheLowSixteenBitsSoTheNextEqualCallReopens)
{
    AbrirConsulta(prototypes_.get(), {Variant(70000)});
    EXPECT_EQ(prototypes_->Params[0].Value.vt(), varSmallint);
    EXPECT_EQ(prototypes_->Params[0].Value.toInt32(), 4464);
    EXPECT_FALSE(ParametrosIguales(prototypes_.get(), {Variant(70000)}));
    AbrirConsulta(prototypes_.get(), {Variant(70000)});
    EXPECT_EQ(prototypeEvents_->opens, 2);
}

// The second value has no parameter, so index 1 is out of range. The error must come before
// anything is closed or assigned, although the first value, 2, also differs from the held 1.
TEST_F(AbrirConsultaTest, MoreValuesThanParametersRaiseTheIndexErrorAndChangeNothing)
{
    AbrirConsulta(prototypes_.get(), {Variant(1)});
    // Moves to row 2 so that an unwanted rewind or reopen would show in RecNo.
    prototypes_->Next();
    try {
        AbrirConsulta(prototypes_.get(), {Variant(2), Variant(1)});
        FAIL();
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message, QStringLiteral("List index out of bounds (1)"));
    }
    EXPECT_TRUE(prototypes_->Active());
    EXPECT_EQ(prototypes_->RecNo(), 2);
    EXPECT_EQ(prototypes_->Params[0].Value, Variant::fromSmallInt(1));
}

// Here the failure comes after the close. Values are assigned one at a time, so position 1 already
// has its 2 when "dos" fails and position 2 still has the old 1. The parameters are then a mix of
// two calls, and a caller must not take them for the last good set.
TEST_F(AbrirConsultaTest, ValueThatDoesNotConvertLeavesItClosedWithEarlierPositionsAssigned)
{
    AbrirConsulta(concepts_.get(), {Variant(1), Variant(1)});
    EXPECT_THROW(AbrirConsulta(concepts_.get(), {Variant(2), Variant(QStringLiteral("dos"))}), EVariantError);
    EXPECT_FALSE(concepts_->Active());
    EXPECT_EQ(concepts_->Params[0].Value, Variant::fromSmallInt(2));
    EXPECT_EQ(concepts_->Params[1].Value, Variant::fromSmallInt(1));
}

TEST_F(AbrirConsultaTest, ServerErrorReachesTheCallerUnchanged)
{
    // A wrong password makes the server refuse the open. The error must arrive with its own class,
    // kind and message, not wrapped or replaced.
    connection_->SetCredentials({QStringLiteral("demo"), QStringLiteral("otra")});
    try {
        AbrirConsulta(prototypes_.get(), {Variant(1)});
        FAIL();
    } catch (const AppServerError& e) {
        EXPECT_EQ(e.kind, AppServerErrorKind::Unauthorized);
        EXPECT_EQ(e.Message, QStringLiteral("Error al abrir el proveedor DtsPNmTProt: Usuario o contraseña no válidos"));
    }
    EXPECT_FALSE(prototypes_->Active());
    // With valid credentials the same call on the same dataset must open it: equal parameter
    // values do not spare a dataset that is closed.
    connection_->SetCredentials(demoUser());
    AbrirConsulta(prototypes_.get(), {Variant(1)});
    EXPECT_TRUE(prototypes_->Active());
}

// Works on a dataset that is never opened and has no connection, since the comparison needs only
// the parameter list. The answer covers the given positions alone, so one value can match a
// dataset with two parameters.
TEST(ParametrosIgualesTest, NeedsValuesAllPresentAndEqualByVariantEquality)
{
    TClientDataSet ds;
    ds.Params.CreateParam(TFieldType::ftSmallint, QStringLiteral("a")).SetAsSmallInt(5);
    ds.Params.CreateParam(TFieldType::ftString, QStringLiteral("b")).SetAsString(QStringLiteral("X"));
    // An empty list counts as different, not as trivially equal; this is what makes a call without
    // values reopen.
    EXPECT_FALSE(ParametrosIguales(&ds, {}));
    EXPECT_TRUE(ParametrosIguales(&ds, {Variant(5)}));
    EXPECT_TRUE(ParametrosIguales(&ds, {Variant(5.0), Variant("X")}));
    EXPECT_TRUE(ParametrosIguales(&ds, {Variant("5")}));  // a text against a number: by its number
    // Texts are compared with regard to case: "x" is not "X", even though the first position
    // matches.
    EXPECT_FALSE(ParametrosIguales(&ds, {Variant(5), Variant("x")}));
    EXPECT_FALSE(ParametrosIguales(&ds, {Variant(6)}));
    // A single absent value makes the whole answer false, also in the next line, where the
    // position before it is equal.
    EXPECT_FALSE(ParametrosIguales(&ds, {Variant::Null()}));
    EXPECT_FALSE(ParametrosIguales(&ds, {Variant(5), Variant()}));
}

// Conversion of one value to one parameter, through a real open of a free query that takes a
// parameter of any kind on either database.
const QString kEchoQuery = QStringLiteral("select cast(:P as varchar(60)) as valor from nm_parco");

// One value, the type its parameter declares beforehand, and what the parameter must hold
// afterwards. ftUnknown in declared leaves the choice to the kind of the value.
struct ConversionCase {
    const char* name;
    TFieldType declared;
    Variant value;
    Variant expected;  // with its kind
    // The parameter's DataType after the call, which can differ from the declared one: ftWord, for
    // example, ends as ftInteger.
    TFieldType assignedAs;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const ConversionCase& c, std::ostream* out) { *out << c.name; }

// Adds the parameter interface to the server fixture. TestWithParam would not do, as it brings a
// second ::testing::Test base.
class ConversionTest : public ServerTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(ConversionTest, AssignsTheValueAsTheTablesSay)
{
    const ConversionCase& c = GetParam();
    auto ds = freeQuery(kEchoQuery);
    // Must be set before the call, because AbrirConsulta reads the declared type to choose the
    // conversion.
    ds->Params[0].DataType = c.declared;
    AbrirConsulta(ds.get(), {c.value});
    EXPECT_TRUE(ds->Active());
    EXPECT_EQ(ds->Params[0].DataType, c.assignedAs);
    // The kinds are compared apart from the values because Variant equality ignores them: 5 and
    // 5.0 are equal, so the next check alone would accept a wrong kind.
    EXPECT_EQ(Variant::kindName(ds->Params[0].Value.vt()), Variant::kindName(c.expected.vt()));
    EXPECT_EQ(ds->Params[0].Value, c.expected);
}

using T = TFieldType;
// An integer variant with the by-reference bit set in its kind. It serves to show that the bit is
// masked off before the kind is looked up.
const Variant kByRefInteger = Variant::withKind(varInteger | varByRef, Variant(5));

// SmallInt keeps the low 16 bits: 70000 gives 4464, -70000 gives -4464 and 65535 gives -1, while
// 2.5 rounds to the even 2. Word, Byte, ShortInt and LongWord parameters become Integer and are
// not narrowed, so 300 for a Byte stays 300. A Date keeps its fraction of a day. The case names
// form part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    ByDeclaredType, ConversionTest,
    ::testing::Values(
        ConversionCase{"StringFromInteger", T::ftString, Variant(42), Variant("42"), T::ftString},
        ConversionCase{"StringFromEmptyText", T::ftString, Variant(""), Variant(""), T::ftString},
        ConversionCase{"SmallIntFromSmallInt", T::ftSmallint, Variant::fromSmallInt(-3), Variant::fromSmallInt(-3), T::ftSmallint},
        ConversionCase{"SmallIntLowBitsOf70000", T::ftSmallint, Variant(70000), Variant::fromSmallInt(4464), T::ftSmallint},
        ConversionCase{"SmallIntLowBitsOfMinus70000", T::ftSmallint, Variant(-70000), Variant::fromSmallInt(-4464), T::ftSmallint},
        ConversionCase{"SmallIntLowBitsOf65535", T::ftSmallint, Variant(65535), Variant::fromSmallInt(-1), T::ftSmallint},
        ConversionCase{"SmallIntFromHalfRoundsToEven", T::ftSmallint, Variant(2.5), Variant::fromSmallInt(2), T::ftSmallint},
        ConversionCase{"SmallIntFromNumericText", T::ftSmallint, Variant("12"), Variant::fromSmallInt(12), T::ftSmallint},
        ConversionCase{"IntegerFromSmallInt", T::ftInteger, Variant::fromSmallInt(7), Variant::fromInteger(7), T::ftInteger},
        ConversionCase{"WordIsAssignedAsInteger", T::ftWord, Variant(70000), Variant::fromInteger(70000), T::ftInteger},
        ConversionCase{"ByteIsAssignedAsInteger", T::ftByte, Variant(300), Variant::fromInteger(300), T::ftInteger},
        ConversionCase{"ShortIntIsAssignedAsInteger", T::ftShortint, Variant(-300), Variant::fromInteger(-300), T::ftInteger},
        ConversionCase{"LongWordIsAssignedAsInteger", T::ftLongWord, Variant(1.0), Variant::fromInteger(1), T::ftInteger},
        ConversionCase{"FloatFromInteger", T::ftFloat, Variant(3), Variant::fromDouble(3), T::ftFloat},
        ConversionCase{"CurrencyIsAssignedAsFloat", T::ftCurrency, Variant::fromCurrency(2.5), Variant::fromDouble(2.5), T::ftFloat},
        ConversionCase{"SingleIsAssignedAsFloat", T::ftSingle, Variant::fromSingle(1.5f), Variant::fromDouble(1.5), T::ftFloat},
        ConversionCase{"DateKeepsTheSerialValue", T::ftDate, Variant::fromDate(45322.75), Variant::fromDate(45322.75), T::ftDate},
        ConversionCase{"DateFromInteger", T::ftDate, Variant(45322), Variant::fromDate(45322), T::ftDate},
        ConversionCase{"DateTimeFromDouble", T::ftDateTime, Variant(45322.5), Variant::fromDate(45322.5), T::ftDateTime}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

// With ftUnknown the value's kind decides: small and unsigned integers widen to Integer, so a Word
// of 60000 is not cut to 16 bits, and Single and Currency become Double. Int64 and Boolean pass
// unchanged. Declared Boolean, Time and BCD also follow the value, so an integer turns a Boolean
// parameter into ftInteger; but an unchanged Int64 leaves ftBCD as declared, where ftUnknown
// becomes ftLargeint.
INSTANTIATE_TEST_SUITE_P(
    ByKindOfValue, ConversionTest,
    ::testing::Values(
        ConversionCase{"SmallInt", T::ftUnknown, Variant::fromSmallInt(5), Variant::fromSmallInt(5), T::ftSmallint},
        ConversionCase{"Integer", T::ftUnknown, Variant::fromInteger(5), Variant::fromInteger(5), T::ftInteger},
        ConversionCase{"ShortInt", T::ftUnknown, Variant::fromShortInt(-5), Variant::fromInteger(-5), T::ftInteger},
        ConversionCase{"Byte", T::ftUnknown, Variant::fromByte(5), Variant::fromInteger(5), T::ftInteger},
        ConversionCase{"Word", T::ftUnknown, Variant::fromWord(60000), Variant::fromInteger(60000), T::ftInteger},
        ConversionCase{"LongWord", T::ftUnknown, Variant::fromLongWord(5), Variant::fromInteger(5), T::ftInteger},
        ConversionCase{"UInt64", T::ftUnknown, Variant::fromUInt64(5), Variant::fromInteger(5), T::ftInteger},
        ConversionCase{"Single", T::ftUnknown, Variant::fromSingle(0.5f), Variant::fromDouble(0.5), T::ftFloat},
        ConversionCase{"Double", T::ftUnknown, Variant(0.25), Variant::fromDouble(0.25), T::ftFloat},
        ConversionCase{"Currency", T::ftUnknown, Variant::fromCurrency(1.5), Variant::fromDouble(1.5), T::ftFloat},
        ConversionCase{"Date", T::ftUnknown, Variant::fromDate(45322), Variant::fromDate(45322), T::ftDateTime},
        ConversionCase{"OleStr", T::ftUnknown, Variant::fromString("a", varOleStr), Variant("a"), T::ftString},
        ConversionCase{"ByteString", T::ftUnknown, Variant::fromString("a", varString), Variant("a"), T::ftString},
        ConversionCase{"StrArg", T::ftUnknown, Variant::fromString("a", varStrArg), Variant("a"), T::ftString},
        ConversionCase{"UStrArg", T::ftUnknown, Variant::fromString("a", varUStrArg), Variant("a"), T::ftString},
        ConversionCase{"ByRefFlagIgnored", T::ftUnknown, kByRefInteger, Variant::fromInteger(5), T::ftInteger},
        ConversionCase{"Int64Unchanged", T::ftUnknown, Variant::fromInt64(5), Variant::fromInt64(5), T::ftLargeint},
        ConversionCase{"BooleanUnchanged", T::ftUnknown, Variant(true), Variant(true), T::ftBoolean},
        ConversionCase{"BooleanParameterTakesAnInteger", T::ftBoolean, Variant(1), Variant::fromInteger(1), T::ftInteger},
        ConversionCase{"BooleanParameterKeepsABoolean", T::ftBoolean, Variant(true), Variant(true), T::ftBoolean},
        ConversionCase{"TimeParameterTakesADateAsDateTime", T::ftTime, Variant::fromDate(0.5), Variant::fromDate(0.5), T::ftDateTime},
        ConversionCase{"BcdParameterKeepsAnInt64", T::ftBCD, Variant::fromInt64(7), Variant::fromInt64(7), T::ftBCD}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

// Values that do not convert: the variant layer's error, the dataset closed.
struct BadValueCase {
    const char* name;
    TFieldType declared;
    Variant value;
    // Compared with startsWith, so a text that ends in "into type (" leaves the target kind open.
    QString message;  // the whole message, or its start where the target kind is the layer's own
};
void PrintTo(const BadValueCase& c, std::ostream* out) { *out << c.name; }

class BadValueTest : public ServerTest, public ::testing::WithParamInterface<BadValueCase> {};

// Only EVariantError is caught, so a conversion that fails with another class also fails the test.
TEST_P(BadValueTest, RaisesTheConversionErrorAndLeavesTheDatasetClosed)
{
    const BadValueCase& c = GetParam();
    auto ds = freeQuery(kEchoQuery);
    ds->Params[0].DataType = c.declared;
    ds->Params[0].Value = Variant::fromInteger(1);
    // Opened directly with a valid value first; otherwise the final check would hold for a dataset
    // that had never been open.
    ds->Open();
    try {
        AbrirConsulta(ds.get(), {c.value});
        FAIL() << "converted";
    } catch (const EVariantError& e) {
        EXPECT_TRUE(e.Message.startsWith(c.message)) << e.what();
    }
    EXPECT_FALSE(ds->Active());
}

// Empty text is an error, not zero, and a date text is not parsed, since dates convert through
// Double. SmallInt converts through a 32-bit Integer before its low bits are kept: 70000 fits and
// wraps, while 3e10 exceeds 2147483647 and raises the error. The same limit stops a UInt64 of 2 to
// the 40th when the kind decides.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadValueTest,
    ::testing::Values(
        BadValueCase{"TextForInteger", T::ftInteger, Variant("uno"), "Could not convert variant of type (UnicodeString) into type ("},
        BadValueCase{"EmptyTextForSmallInt", T::ftSmallint, Variant(""), "Could not convert variant of type (UnicodeString) into type ("},
        BadValueCase{"EmptyTextForFloat", T::ftFloat, Variant(""),
                     "Could not convert variant of type (UnicodeString) into type (Double)"},
        BadValueCase{"DateTextForDate", T::ftDate, Variant("2024-01-31"),
                     "Could not convert variant of type (UnicodeString) into type (Double)"},
        BadValueCase{"BeyondThirtyTwoBitsForSmallInt", T::ftSmallint, Variant(3e10),
                     "Could not convert variant of type (Double) into type (Integer)"},
        BadValueCase{"BeyondThirtyTwoBitsByKind", T::ftUnknown, Variant::fromUInt64(1ull << 40),
                     "Could not convert variant of type (UInt64) into type (Integer)"},
        BadValueCase{"ArrayForString", T::ftString, Variant::array({Variant(1)}),
                     "Could not convert variant of type (Array Variant) into type (String)"}),
    [](const ::testing::TestParamInfo<BadValueCase>& info) { return std::string(info.param.name); });

}  // namespace
