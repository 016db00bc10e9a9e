// Fields, cursor, Locate and events of provider datasets, on the demo database through the real
// in-process server: persistent fields bind by name and fail the open when the result lacks
// one; fields of the result otherwise; calculated fields are computed only for the current
// record.
#include "platform/data/DatabaseError.h"
#include "server/DatabaseTarget.h"
#include "tests/data/ServerFixture.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>

namespace {

// Company 1's prototypes of base concepts: (1, 1), (1, 2), (1, 3) in code order.
class PrototypeTest : public ServerTest {
protected:
    // The base set-up comes first because dataSet needs what it prepares. The dataset is left
    // closed with company 1 as its parameter, so a test can add fields or choose another company
    // before opening it.
    void SetUp() override
    {
        ServerTest::SetUp();
        prototypes_ = dataSet(QStringLiteral("DtsPNmTProt"), QStringLiteral("QryNmTProt"));
        prototypes_->Params.CreateParam(TFieldType::ftSmallint, QStringLiteral("codempr")).SetAsSmallInt(1);
    }

    // Declares the three fields that the prototype query delivers. It has to run before Open,
    // since persistent fields are bound to the result's columns at that point.
    void addPrototypeFields()
    {
        prototypes_->AddField(QStringLiteral("cod_empr"), TFieldType::ftSmallint);
        prototypes_->AddField(QStringLiteral("cod_prot"), TFieldType::ftSmallint, 0, false, QStringLiteral("Código"));
        prototypes_->AddField(QStringLiteral("nom_prot"), TFieldType::ftString, 40, true);
    }

    // Walks from the first record to the end and collects the codes as text. It moves the cursor:
    // afterwards the dataset is at Eof, still on its last record.
    QStringList codes()
    {
        QStringList out;
        for (prototypes_->First(); !prototypes_->Eof(); prototypes_->Next())
            out.append(prototypes_->FieldByName(QStringLiteral("cod_prot"))->AsString());
        return out;
    }

    // Made anew by SetUp for each test, so fields, parameters and event handlers set in one test
    // do not reach another.
    std::unique_ptr<SClientDataSet> prototypes_;
};

TEST_F(PrototypeTest, PersistentFieldsBindByNameAndReadInTheirOwnTypes)
{
    // Declared in another order and letter case than the provider's columns.
    prototypes_->AddField(QStringLiteral("NOM_PROT"), TFieldType::ftString, 40, true, QStringLiteral("Nombre"));
    prototypes_->AddField(QStringLiteral("cod_prot"), TFieldType::ftSmallint);
    prototypes_->Open();

    ASSERT_TRUE(prototypes_->Active());
    // The result has three columns but two fields were declared: a column without a persistent
    // field is no error, it just gets no field.
    EXPECT_EQ(prototypes_->FieldCount(), 2);
    EXPECT_EQ(prototypes_->RecordCount(), 3);
    // Looked up in capitals though declared in small letters. Its Index is 1 because it was
    // declared second; the position of the column in the result does not count.
    TField* code = prototypes_->FieldByName(QStringLiteral("COD_PROT"));
    EXPECT_EQ(code->Value().kind(), varSmallint);
    EXPECT_EQ(code->AsInteger(), 1);
    EXPECT_EQ(code->Index(), 1);
    // Trimmed because the column has a fixed width of 40 and its text arrives padded with spaces.
    EXPECT_EQ(prototypes_->FieldByName(QStringLiteral("nom_prot"))->AsString().trimmed(), QStringLiteral("BASE CESANTIAS E INTERESES"));
    EXPECT_EQ(prototypes_->Fields()[0]->DisplayName(), QStringLiteral("Nombre"));
    // No label was given to this field, so its display name falls back to the field name as
    // declared.
    EXPECT_EQ(code->DisplayName(), QStringLiteral("cod_prot"));
    EXPECT_EQ(prototypes_->Fields()[0]->Size, 40);
    EXPECT_TRUE(prototypes_->Fields()[0]->Fixed);
    // The result's own column definitions stay readable.
    ASSERT_EQ(prototypes_->FieldDefs().size(), 3);
    EXPECT_EQ(prototypes_->FieldDefs()[2].type, TFieldType::ftString);
    EXPECT_EQ(prototypes_->FieldDefs()[2].size, 40);
}

TEST_F(PrototypeTest, PersistentFieldsSurviveCloseAndReopenAsTheSameObjects)
{
    addPrototypeFields();
    // The lists hold pointers, so the comparisons below check that the very same objects remain,
    // not just fields with equal names. Code that keeps a TField pointer across a reopen relies on
    // this.
    const QList<TField*> before = prototypes_->Fields();
    prototypes_->Open();
    prototypes_->Close();
    EXPECT_EQ(prototypes_->Fields(), before);
    EXPECT_TRUE(prototypes_->FieldByName(QStringLiteral("cod_prot"))->IsNull());  // closed reads Null
    // Another company is asked for so that the last check shows the kept fields reading the new
    // result and not values left from the first open.
    prototypes_->Params[0].SetAsSmallInt(2);
    prototypes_->Open();
    EXPECT_EQ(prototypes_->Fields(), before);
    EXPECT_EQ(prototypes_->FieldByName(QStringLiteral("cod_empr"))->AsInteger(), 2);
}

TEST_F(PrototypeTest, ResultLackingAPersistentFieldFailsTheOpenAndLeavesItClosed)
{
    addPrototypeFields();
    // The provider's query does not deliver this column. The other three fields would bind, so the
    // test shows that a single missing one fails the whole open.
    prototypes_->AddField(QStringLiteral("tip_prot"), TFieldType::ftString, 1);
    EventCounter events(prototypes_.get());
    try {
        prototypes_->Open();
        FAIL() << "opened without tip_prot";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message, QStringLiteral("QryNmTProt: Field 'tip_prot' not found"));
    }
    EXPECT_FALSE(prototypes_->Active());
    EXPECT_EQ(events.opens, 0);
    // The failed open takes nothing away: the four declared fields are still there and read Null,
    // as on any closed dataset.
    EXPECT_EQ(prototypes_->FieldCount(), 4);
    EXPECT_TRUE(prototypes_->FieldByName(QStringLiteral("cod_prot"))->IsNull());
}

TEST_F(ServerTest, FreeQueryLackingAPersistentFieldFailsUntilItDeliversIt)
{
    auto ds = freeQuery(QStringLiteral("select cod_empr, cod_prot from nm_tprot where cod_empr = 1"));
    ds->AddField(QStringLiteral("cod_prot"), TFieldType::ftSmallint);
    ds->AddField(QStringLiteral("nom_prot"), TFieldType::ftString, 40, true);
    // The inner handler checks the message and throws again, so that EXPECT_THROW can also check
    // that the exception came out with its type.
    EXPECT_THROW(
        {
            try {
                ds->Open();
            } catch (const EDatabaseError& e) {
                EXPECT_EQ(e.Message, QStringLiteral("QryTemporal: Field 'nom_prot' not found"));
                throw;
            }
        },
        EDatabaseError);
    EXPECT_FALSE(ds->Active());

    // The same dataset recovers once its query delivers both fields. The columns now come in the
    // opposite order to the declaration, which does not matter because binding goes by name.
    ds->SetCommandText(QStringLiteral("select nom_prot, cod_prot from nm_tprot where cod_empr = 1 order by cod_prot"));
    ds->Open();
    EXPECT_EQ(ds->FieldByName(QStringLiteral("cod_prot"))->AsInteger(), 1);
}

TEST_F(ServerTest, ColumnOfAnotherKindFailsTheOpenWithATypeMismatch)
{
    // The alias gives a text column the name of the numeric field, so the lookup by name succeeds
    // and the difference in kind is what fails the open.
    auto ds = freeQuery(QStringLiteral("select nom_prot as cod_prot from nm_tprot"));
    ds->AddField(QStringLiteral("cod_prot"), TFieldType::ftSmallint);
    try {
        ds->Open();
        FAIL() << "a text column fed a SmallInt field";
    } catch (const EDatabaseError& e) {
        // Only the start of the message is checked, which leaves the details after the field's
        // name free to vary.
        EXPECT_TRUE(e.Message.startsWith(QStringLiteral("QryTemporal: Type mismatch for field 'cod_prot'"))) << e.what();
    }
    EXPECT_FALSE(ds->Active());
}

TEST_F(ServerTest, WithoutPersistentFieldsTheResultsColumnsAreTheFields)
{
    auto ds = freeQuery(QStringLiteral("select cod_prov, nom_prov, ind_prov from nm_bepro where cod_empr = 2 order by cod_prov"));
    ds->Open();
    ASSERT_EQ(ds->FieldCount(), 3);
    EXPECT_EQ(ds->Fields()[0]->FieldName, QStringLiteral("cod_prov"));
    EXPECT_EQ(ds->Fields()[0]->DataType, TFieldType::ftSmallint);
    EXPECT_EQ(ds->Fields()[1]->DataType, TFieldType::ftString);
    EXPECT_EQ(ds->Fields()[1]->Size, 40);
    EXPECT_EQ(ds->RecordCount(), 5);
    // Keeps the pointers past the close. The field list empties when the dataset closes, but the
    // objects stay alive and are used again below while it is closed.
    const QList<TField*> first = ds->Fields();

    ds->Close();
    EXPECT_EQ(ds->FieldCount(), 0);
    EXPECT_EQ(ds->FindField(QStringLiteral("cod_prov")), nullptr);

    // The same columns again: the same field objects, as new; other columns: new ones.
    first[1]->DisplayLabel = QStringLiteral("Nombre");
    // Label and visibility are changed while the dataset is closed, to show that the reopen puts
    // both back to their initial state even though it reuses the objects.
    first[1]->Visible = false;
    ds->Open();
    EXPECT_EQ(ds->Fields(), first);
    EXPECT_EQ(first[1]->DisplayName(), QStringLiteral("nom_prov"));
    EXPECT_TRUE(first[1]->Visible);
    ds->Close();
    // This result has a different set of columns, so the earlier fields no longer fit and the list
    // is built from the new one.
    ds->SetCommandText(QStringLiteral("select cod_prov from nm_bepro"));
    ds->Open();
    ASSERT_EQ(ds->FieldCount(), 1);
    EXPECT_EQ(ds->Fields()[0]->FieldName, QStringLiteral("cod_prov"));
}

TEST_F(PrototypeTest, CursorWalksTheRecordsAndKnowsItsEnds)
{
    addPrototypeFields();
    // A closed dataset can be asked for IsEmpty and RecNo without raising, unlike the cursor moves
    // tested further down.
    EXPECT_TRUE(prototypes_->IsEmpty());  // closed
    EXPECT_EQ(prototypes_->RecNo(), 0);
    prototypes_->Open();
    EXPECT_FALSE(prototypes_->IsEmpty());
    EXPECT_TRUE(prototypes_->Bof());
    EXPECT_FALSE(prototypes_->Eof());
    // Walks the whole dataset, and the two checks after it depend on where that leaves the cursor:
    // at Eof, on record 3.
    EXPECT_EQ(codes(), (QStringList{"1", "2", "3"}));
    EXPECT_TRUE(prototypes_->Eof());
    EXPECT_EQ(prototypes_->RecNo(), 3);  // Next on the last record stays there
    prototypes_->Prior();
    EXPECT_EQ(prototypes_->RecNo(), 2);
    // Last sets Eof at once, with no further Next needed. First clears it again.
    prototypes_->Last();
    EXPECT_TRUE(prototypes_->Eof());
    prototypes_->First();
    EXPECT_EQ(prototypes_->RecNo(), 1);
    EXPECT_FALSE(prototypes_->Eof());
}

TEST_F(PrototypeTest, EmptyResultOpensWithoutARecord)
{
    addPrototypeFields();
    // No company 99 exists in the demo data, so the query succeeds with no rows.
    prototypes_->Params[0].SetAsSmallInt(99);
    EventCounter events(prototypes_.get());
    prototypes_->Open();
    EXPECT_TRUE(prototypes_->Active());
    EXPECT_TRUE(prototypes_->IsEmpty());
    EXPECT_TRUE(prototypes_->Eof());
    EXPECT_TRUE(prototypes_->Bof());
    EXPECT_EQ(prototypes_->RecNo(), 0);
    EXPECT_TRUE(prototypes_->FieldByName(QStringLiteral("cod_prot"))->IsNull());
    // A Null value reads as 0 through AsInteger, so only IsNull tells a missing code from a real
    // 0.
    EXPECT_EQ(prototypes_->FieldByName(QStringLiteral("cod_prot"))->AsInteger(), 0);
    EXPECT_EQ(events.scrolls, 1);  // AfterScroll fires after the open also without records
    // Neither call raises on an open dataset without records, and neither counts as a scroll: the
    // count stays at the one from the open.
    prototypes_->First();
    prototypes_->Next();
    EXPECT_EQ(events.scrolls, 1);
    EXPECT_FALSE(prototypes_->Locate(QStringLiteral("cod_prot"), Variant(1)));
}

TEST_F(PrototypeTest, ClosedDatasetRefusesCursorOperations)
{
    addPrototypeFields();
    const QString closed = QStringLiteral("QryNmTProt: Cannot perform this operation on a closed dataset");
    // Each operation runs separately, and ADD_FAILURE is used instead of FAIL because it does not
    // leave the test: one operation that wrongly succeeds does not hide the result of the others.
    for (const auto& operation : std::vector<std::function<void()>>{
             [&] { prototypes_->First(); }, [&] { prototypes_->Next(); }, [&] { prototypes_->Last(); },
             [&] { prototypes_->Locate(QStringLiteral("cod_prot"), Variant(1)); }}) {
        try {
            operation();
            ADD_FAILURE() << "moved on a closed dataset";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.Message, closed);
        }
    }
}

TEST_F(PrototypeTest, FieldByNameOfAnUnknownFieldNamesDatasetAndField)
{
    addPrototypeFields();
    prototypes_->Open();
    try {
        prototypes_->FieldByName(QStringLiteral("nom_prov"));
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message, QStringLiteral("QryNmTProt: Field 'nom_prov' not found"));
    }
    // FindField answers nullptr for an unknown name where FieldByName raises, so it is the one to
    // use when a field may be absent.
    EXPECT_EQ(prototypes_->FindField(QStringLiteral("nom_prov")), nullptr);
}

// Locate on company 1's provision concepts: 1 CESANTIAS, 2 INTERESES SOBRE CESANTIAS, 3 PRIMA
// DE SERVICIOS, 4 VACACIONES (kind P), 5 APORTES PARAFISCALES (CAJA, SENA, ICBF) (kind A). The
// names arrive padded to their fixed width of 40.
struct LocateCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    // One field name, or several separated by semicolons; with several, value is an array holding
    // one element per name.
    QString fields;
    Variant value;
    TLocateOptions options;
    int recNo;  // 0: not found
};
// GoogleTest finds this function through the argument's namespace and prints the case by its name
// instead of dumping the bytes of the struct.
void PrintTo(const LocateCase& c, std::ostream* out) { *out << c.name; }

class LocateTest : public ServerTest, public ::testing::WithParamInterface<LocateCase> {};

TEST_P(LocateTest, FindsTheFirstMatchingRecordOrLeavesTheCursor)
{
    const LocateCase& c = GetParam();
    auto ds = freeQuery(QStringLiteral("select cod_empr, cod_prov, nom_prov, ind_prov from nm_bepro"
                                       " where cod_empr = 1 order by cod_prov"));
    ds->AddField(QStringLiteral("cod_empr"), TFieldType::ftSmallint);
    ds->AddField(QStringLiteral("cod_prov"), TFieldType::ftSmallint);
    ds->AddField(QStringLiteral("nom_prov"), TFieldType::ftString, 40);
    ds->AddField(QStringLiteral("ind_prov"), TFieldType::ftString, 1);
    ds->Open();
    // Starting on record 2 lets a failed search be told apart from one that moved: the cursor must
    // still be on 2, whereas on record 1 a reset to the start would go unnoticed.
    ds->Next();  // on record 2
    // Attached after the Next above, so that move is not counted and the number of scrolls is
    // Locate's alone.
    EventCounter events(ds.get());
    EXPECT_EQ(ds->Locate(c.fields, c.value, c.options), c.recNo != 0);
    EXPECT_EQ(ds->RecNo(), c.recNo != 0 ? c.recNo : 2);
    // A match fires one scroll even when it is the current record, as the case that looks for code
    // 2 shows. A search that finds nothing fires none.
    EXPECT_EQ(events.scrolls, c.recNo != 0 ? 1 : 0);
}

// The two values are of different integer kinds on purpose: comparison goes by value, so both
// match the SmallInt columns.
const QVector<Variant> kCompanyAndCode = {Variant::fromSmallInt(1), Variant(4)};

// Most cases differ from a neighbour in one respect. "PRIMA" alone finds nothing because the whole
// name is longer, but with loPartialKey it finds record 3. "intereses" as a partial key finds
// record 2, whose name begins with it. "P" fits records 1 to 4 and gives the first. In the last
// case the code exists but the company differs, so both fields have to match in the same record.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocateTest,
    ::testing::Values(
        LocateCase{"IntegerOfAnotherKind", "cod_prov", Variant(3), 0, 3},
        LocateCase{"FloatEqualToTheCode", "cod_prov", Variant(5.0), 0, 5},
        LocateCase{"TextOfTheNumber", "cod_prov", Variant("4"), 0, 4},
        LocateCase{"MissingCode", "cod_prov", Variant(9), 0, 0},
        LocateCase{"CurrentRecordCountsAsAMove", "cod_prov", Variant(2), 0, 2},
        LocateCase{"FirstOfSeveralMatches", "ind_prov", Variant("P"), 0, 1},
        LocateCase{"ExactTextIsWhole", "nom_prov", Variant("PRIMA"), 0, 0},
        LocateCase{"ExactTextHonoursCase", "ind_prov", Variant("a"), 0, 0},
        LocateCase{"ExactText", "ind_prov", Variant("A"), 0, 5},
        LocateCase{"CaseInsensitive", "ind_prov", Variant("a"), loCaseInsensitive, 5},
        LocateCase{"PartialKey", "nom_prov", Variant("PRIMA"), loPartialKey, 3},
        LocateCase{"PartialKeyCaseInsensitive", "nom_prov", Variant("intereses"), loPartialKey | loCaseInsensitive, 2},
        LocateCase{"NullMatchesNoValue", "cod_prov", Variant::Null(), 0, 0},
        LocateCase{"SeveralFields", "cod_empr;cod_prov", Variant::array(kCompanyAndCode), 0, 4},
        LocateCase{"SeveralFieldsOneDiffers", "cod_empr;cod_prov",
                   Variant::array({Variant(2), Variant(4)}), 0, 0}),
    [](const ::testing::TestParamInfo<LocateCase>& info) { return std::string(info.param.name); });

TEST_F(PrototypeTest, LocateOnAnUnknownFieldOrWithTooFewValuesRaises)
{
    addPrototypeFields();
    prototypes_->Open();
    EXPECT_THROW(prototypes_->Locate(QStringLiteral("cod_conc"), Variant(1)), EDatabaseError);
    // Two fields are named but a single value is given; this raises instead of searching by the
    // first field alone.
    EXPECT_THROW(prototypes_->Locate(QStringLiteral("cod_empr;cod_prot"), Variant(1)), EDatabaseError);
    EXPECT_EQ(prototypes_->RecNo(), 1);
}

// Events and calculated fields, on company 1's prototypes with a calculated "label" field.
class CalcFieldsTest : public PrototypeTest {
protected:
    // Sets handlers that write every event into log_, so a test can compare the exact order. The
    // calculated field is added before the first open, together with the stored ones.
    void SetUp() override
    {
        PrototypeTest::SetUp();
        addPrototypeFields();
        label_ = prototypes_->AddCalculatedField(QStringLiteral("etiqueta"), TFieldType::ftString);
        prototypes_->BeforeOpen = [this](TDataSet*) { log_.append(QStringLiteral("BeforeOpen")); };
        prototypes_->AfterOpen = [this](TDataSet*) { log_.append(QStringLiteral("AfterOpen")); };
        prototypes_->BeforeClose = [this](TDataSet*) { log_.append(QStringLiteral("BeforeClose")); };
        prototypes_->AfterClose = [this](TDataSet*) { log_.append(QStringLiteral("AfterClose")); };
        prototypes_->BeforeScroll = [this](TDataSet*) { log_.append(QStringLiteral("BeforeScroll")); };
        // Reads the calculated field on purpose: the text logged here, such as "AfterScroll P1",
        // shows that the calculation was done before this event fired.
        prototypes_->AfterScroll = [this](TDataSet* ds) {
            log_.append(QStringLiteral("AfterScroll ") + ds->FieldByName(QStringLiteral("etiqueta"))->AsString());
        };
        // Derives the label from the current record's code, so code 2 gives "P2". While this
        // handler runs, label_ accepts SetValue; the test of setting fields shows it refused at
        // other times.
        prototypes_->OnCalcFields = [this](TDataSet* ds) {
            const QString code = ds->FieldByName(QStringLiteral("cod_prot"))->AsString();
            log_.append(QStringLiteral("Calc ") + code);
            label_->SetValue(Variant(QStringLiteral("P") + code));
        };
    }

    // Points to a field that belongs to the dataset; it stays usable after Close, when it reads
    // Null.
    TField* label_ = nullptr;
    QStringList log_;
};

TEST_F(CalcFieldsTest, OpenCalculatesTheFirstRecordBeforeAfterScroll)
{
    prototypes_->Open();
    // The opening fires AfterScroll but no BeforeScroll, as there was no record to leave.
    EXPECT_EQ(log_, (QStringList{"BeforeOpen", "Calc 1", "AfterOpen", "AfterScroll P1"}));
    EXPECT_EQ(label_->AsString(), QStringLiteral("P1"));
    // Records not yet current hold nothing: open calculates one record, not all.
    EXPECT_TRUE(prototypes_->ValueAt(1, label_).isNull());
    // ValueAt counts records from 0 while RecNo counts from 1, so index 0 is the current first
    // record and index 1 above is the second.
    EXPECT_EQ(prototypes_->ValueAt(0, label_), Variant("P1"));
}

TEST_F(CalcFieldsTest, EachMoveCalculatesTheRecordItReaches)
{
    prototypes_->Open();
    log_.clear();
    prototypes_->Next();
    prototypes_->Next();
    prototypes_->Next();  // on the last record: Eof, no move
    // Three calls to Next but two groups of events: the third finds no further record and fires
    // nothing, not even BeforeScroll.
    EXPECT_EQ(log_, (QStringList{"BeforeScroll", "Calc 2", "AfterScroll P2", "BeforeScroll", "Calc 3", "AfterScroll P3"}));
    log_.clear();
    prototypes_->First();
    prototypes_->First();  // First always counts as a move
    // The second First stays on record 1 and yet fires both scroll events and calculates again, so
    // a handler must allow for repeated calls on the same record.
    EXPECT_EQ(log_, (QStringList{"BeforeScroll", "Calc 1", "AfterScroll P1", "BeforeScroll", "Calc 1", "AfterScroll P1"}));
    // Record 3 is no longer current, but the value calculated during the visit is still held for
    // it.
    EXPECT_EQ(prototypes_->ValueAt(2, label_), Variant("P3"));  // kept from when it was current
}

TEST_F(CalcFieldsTest, CloseFiresItsEventsAndForgetsTheValues)
{
    prototypes_->Open();
    log_.clear();
    prototypes_->Close();
    EXPECT_EQ(log_, (QStringList{"BeforeClose", "AfterClose"}));
    EXPECT_TRUE(label_->IsNull());
    // The log keeps its two entries, so the events of a close are not fired again for a dataset
    // that is already closed.
    prototypes_->Close();  // closing a closed dataset does nothing
    EXPECT_EQ(log_.size(), 2);
}

TEST_F(CalcFieldsTest, FieldsCanBeSetOnlyWhileCalculating)
{
    prototypes_->Open();
    try {
        label_->SetValue(Variant("X"));
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message, QStringLiteral("QryNmTProt: Field 'etiqueta' cannot be modified"));
    }
    // The rule covers stored fields too, not just the calculated one: outside the calculation
    // neither can be changed, and the label keeps its earlier value.
    EXPECT_THROW(prototypes_->FieldByName(QStringLiteral("cod_prot"))->SetValue(Variant(7)), EDatabaseError);
    EXPECT_EQ(label_->AsString(), QStringLiteral("P1"));
}

TEST_F(CalcFieldsTest, FailingCalculationOnOpenLeavesTheDatasetClosed)
{
    // Replaces the logging handler with one that raises. The first record is calculated during
    // Open, so the exception comes out of Open itself, and the dataset must not be left half open.
    prototypes_->OnCalcFields = [](TDataSet*) { throw Exception(QStringLiteral("cálculo fallido")); };
    EXPECT_THROW(prototypes_->Open(), Exception);
    EXPECT_FALSE(prototypes_->Active());
    EXPECT_TRUE(prototypes_->IsEmpty());
}

TEST_F(ServerTest, OpeningWithoutProviderOrServerOrWithAnUnknownProviderRaises)
{
    // A server connection is present but the provider name is empty, which raises a dataset error
    // that names the dataset.
    auto ds = dataSet(QString(), QStringLiteral("QryError"));
    try {
        ds->Open();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message, QStringLiteral("QryError: Missing data provider or data packet"));
    }
    // Now a name is given that the server does not know. The error is an AppServerError, so a
    // caller can tell it from the dataset's own errors by type and by kind.
    ds->ProviderName = QStringLiteral("DtsPNoExiste");
    try {
        ds->Open();
        FAIL();
    } catch (const AppServerError& e) {
        EXPECT_EQ(e.kind, AppServerErrorKind::NotFound);
        EXPECT_TRUE(e.Message.contains(QStringLiteral("DtsPNoExiste"))) << e.what();
    }
    EXPECT_FALSE(ds->Active());
    // Destroys the connection while the dataset still refers to it. The dataset must then see no
    // server rather than keep a dangling pointer, and the next open reports that before the
    // unknown provider matters.
    connection_.reset();  // a destroyed connection reads as none
    EXPECT_EQ(ds->RemoteServer(), nullptr);
    try {
        ds->Open();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message, QStringLiteral("QryError: Missing remote server"));
    }
}

// The per-row pattern of the provision liquidations: close, assign by name, open.
TEST_F(ServerTest, ReopeningWithOtherParameterValuesBringsOtherRecords)
{
    // Parameters and fields are declared once and in capitals; the helper below only changes
    // values between one open and the next.
    auto ds = dataSet(QStringLiteral("DtsPNmPropa"), QStringLiteral("QryNmPropa"));
    ds->Params.CreateParam(TFieldType::ftSmallint, QStringLiteral("CODEMPR"));
    ds->Params.CreateParam(TFieldType::ftFloat, QStringLiteral("CODEMPL"));
    ds->Params.CreateParam(TFieldType::ftString, QStringLiteral("NROCONT"));
    ds->Params.CreateParam(TFieldType::ftSmallint, QStringLiteral("CODPROV"));
    ds->Params.CreateParam(TFieldType::ftDateTime, QStringLiteral("FECINIC"));
    ds->Params.CreateParam(TFieldType::ftDateTime, QStringLiteral("FECFINA"));
    ds->AddField(QStringLiteral("COD_EMPL"), TFieldType::ftFloat);
    ds->AddField(QStringLiteral("NRO_CONT"), TFieldType::ftString, 12, true);
    ds->AddField(QStringLiteral("FEC_LIQU"), TFieldType::ftDateTime);
    ds->AddField(QStringLiteral("VAL_LIQU"), TFieldType::ftFloat);

    const TDateTime january31 = EncodeDate(2024, 1, 31);
    // Closes first so that the Open at the end runs the query again with the new values. The
    // period is the whole of January 2024 and the concept is 1, which leaves one liquidation per
    // contract.
    auto openFor = [&](double employee, const QString& contract) {
        ds->Close();
        ds->Params.ParamByName(QStringLiteral("CODEMPR")).SetAsInteger(1);
        ds->Params.ParamByName(QStringLiteral("CODEMPL")).SetAsFloat(employee);
        ds->Params.ParamByName(QStringLiteral("NROCONT")).SetAsString(contract);
        ds->Params.ParamByName(QStringLiteral("CODPROV")).SetAsInteger(1);
        ds->Params.ParamByName(QStringLiteral("FECINIC")).SetAsDate(EncodeDate(2024, 1, 1));
        ds->Params.ParamByName(QStringLiteral("FECFINA")).SetAsDate(january31);
        ds->Open();
    };
    openFor(10000000, QStringLiteral("000001"));
    ASSERT_EQ(ds->RecordCount(), 1);
    EXPECT_EQ(ds->FieldByName(QStringLiteral("COD_EMPL"))->AsFloat(), 10000000.0);
    // The demo liquidation carries the last day of its month as its date, so it must equal the end
    // of the period exactly.
    EXPECT_EQ(ds->FieldByName(QStringLiteral("FEC_LIQU"))->AsDateTime(), january31);
    EXPECT_GT(ds->FieldByName(QStringLiteral("VAL_LIQU"))->AsFloat(), 0.0);

    openFor(10000060, QStringLiteral("000002"));
    ASSERT_EQ(ds->RecordCount(), 1);
    // The column is 12 wide, so the six digits come back followed by six spaces, although the
    // parameter was given without them.
    EXPECT_EQ(ds->FieldByName(QStringLiteral("NRO_CONT"))->AsString(), QStringLiteral("000002      "));  // fixed width

    // The employee exists but has no contract with this number. The result is empty rather than
    // still showing the records of the previous open.
    openFor(10000060, QStringLiteral("999999"));
    EXPECT_TRUE(ds->IsEmpty());
}

// The contracts query of the report window has no ORDER BY, so the rows come in the database's
// physical order: on PostgreSQL an update writes the row's new version at the end of the table
// and moves it there. The local index gives the same order for the same data on every
// database: identification, then contract number.
TEST_F(ServerTest, TheLocalIndexOrdersTheSameDataAlikeWhateverThePhysicalOrder)
{
    {
        // Company 1's first contract updated (to the values it has) and statistics refreshed.
        SqlConnection owner(DatabaseTarget::parse(serverDatabase()), ConnectionRole::Owner);
        QSqlQuery q(owner.db());
        // Setting a column to its own value changes no data, yet PostgreSQL still writes a new
        // version of the row, and that is what disturbs the physical order.
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE nm_contr SET act_esta = act_esta WHERE cod_empr = 1 AND cod_empl ="
                                          " (SELECT MIN(cod_empl) FROM nm_contr WHERE cod_empr = 1)")))
            << q.lastError().text().toStdString();
        ASSERT_TRUE(q.exec(QStringLiteral("ANALYZE"))) << q.lastError().text().toStdString();
    }
    auto ds = dataSet(QStringLiteral("DtsPNmContr"), QStringLiteral("QryNmContr"));
    // Left without an ORDER BY so that the rows arrive in whatever order the database produces;
    // sorting is then up to the local index alone.
    ds->SetSQL({QStringLiteral("select a.cod_empr, a.cod_empl, b.nom_empl, a.nro_cont"),
                QStringLiteral("  from nm_contr a,bi_emple b"), QStringLiteral(" where a.cod_empr = b.cod_empr"),
                QStringLiteral("   and a.cod_empl = b.cod_Empl"), QStringLiteral("   and a.cod_empr = 1")});
    // Closes and opens again on each call, so the current IndexFieldNames applies, and returns the
    // keys in the order in which the cursor visits them.
    auto keys = [&] {
        ds->Close();
        ds->Open();
        std::vector<std::pair<double, QString>> rows;
        for (ds->First(); !ds->Eof(); ds->Next())
            rows.emplace_back(ds->FieldByName(QStringLiteral("cod_empl"))->AsFloat(),
                              ds->FieldByName(QStringLiteral("nro_cont"))->AsString());
        return rows;
    };
    const auto delivered = keys();
    auto sorted = delivered;
    // Pairs compare by employee first and by contract second, the same order as the index set
    // below, so this list serves as the expected result.
    std::sort(sorted.begin(), sorted.end());
    // With very few rows the order could agree by chance, so the test insists on more than five.
    ASSERT_GT(sorted.size(), 5u);
    // Confirms that the update really disturbed the order, without which the index check below
    // would prove little. It is limited to PostgreSQL, where an update moves the row.
    if (onPostgreSQL()) EXPECT_NE(delivered, sorted) << "the update moved the row in the physical order";

    ds->IndexFieldNames = QStringLiteral("cod_empl;nro_cont");
    EXPECT_EQ(keys(), sorted);

    // The first name is valid and the second is not: an unknown field in the index fails the open
    // instead of being skipped, and the dataset stays closed.
    ds->IndexFieldNames = QStringLiteral("cod_empl;no_such_field");
    ds->Close();
    EXPECT_THROW(ds->Open(), EDatabaseError);
    EXPECT_FALSE(ds->Active());
}

}  // namespace
