// Data sources and the grid model: what data-aware edits and grids see of a dataset. The model
// shows the visible fields under their display labels and reads stored values only, so painting
// a grid never moves the cursor or runs OnCalcFields; choosing a row moves the dataset like any
// move. On company 1's provision concepts through the real in-process server.
#include "platform/data/DataSetModel.h"
#include "platform/data/DataSource.h"
#include "platform/data/DatabaseError.h"
#include "tests/data/ServerFixture.h"

#include <QSignalSpy>

namespace {

// Each test starts with a closed five-field dataset feeding a data source, which in turn feeds the
// grid model. The tests act on the dataset or the model, then read the effect back through the
// source, the cells or counted signals. The calculated field's handler raises a shared counter, so
// a test can tell whether a read caused a recalculation. Spies and handlers count only what
// follows their creation, so their place before or after the open decides the expected totals.
class DataSourceTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        provisions_ = dataSet(QStringLiteral("DtsPNmBepro"), QStringLiteral("QryNmBepro"));
        provisions_->Params.CreateParam(TFieldType::ftSmallint, QStringLiteral("codempr")).SetAsSmallInt(1);
        // Hidden, so four of the five fields become columns and column 0 is cod_prov, not
        // cod_empr.
        provisions_->AddField(QStringLiteral("cod_empr"), TFieldType::ftSmallint)->Visible = false;
        provisions_->AddField(QStringLiteral("cod_prov"), TFieldType::ftSmallint, 0, false, QStringLiteral("Código"));
        provisions_->AddField(QStringLiteral("nom_prov"), TFieldType::ftString, 40, true, QStringLiteral("Nombre"));
        // Given no label, so its column header falls back to the field name.
        provisions_->AddField(QStringLiteral("ind_prov"), TFieldType::ftString, 1, true);
        marked_ = provisions_->AddCalculatedField(QStringLiteral("marca"), TFieldType::ftString);
        provisions_->OnCalcFields = [this](TDataSet* ds) {
            ++calculations_;
            // The text shows which record it was computed for: code 2 gives "*2".
            marked_->SetValue(Variant(QStringLiteral("*") + ds->FieldByName(QStringLiteral("cod_prov"))->AsString()));
        };
        source_.SetDataSet(provisions_.get());
        model_.SetDataSource(&source_);
    }

    QString cell(int row, int column) const { return model_.data(model_.index(row, column)).toString(); }

    // Declared before the source and the model, so it is destroyed after both at teardown.
    std::unique_ptr<SClientDataSet> provisions_;
    TField* marked_ = nullptr;
    int calculations_ = 0;
    TDataSource source_;
    DataSetModel model_;
};

TEST_F(DataSourceTest, EditTextFollowsTheCurrentRecord)
{
    EXPECT_EQ(source_.FieldText(QStringLiteral("cod_prov")), QString());  // closed
    QSignalSpy state(&source_, &TDataSource::StateChange), data(&source_, &TDataSource::DataChange);
    provisions_->Open();
    EXPECT_EQ(state.count(), 1);
    EXPECT_EQ(source_.FieldText(QStringLiteral("cod_prov")), QStringLiteral("1"));
    provisions_->Next();
    EXPECT_EQ(source_.FieldText(QStringLiteral("cod_prov")), QStringLiteral("2"));
    EXPECT_EQ(source_.FieldText(QStringLiteral("marca")), QStringLiteral("*2"));
    // Total for one open and one Next; the field reads in between add none.
    EXPECT_EQ(data.count(), 2);
    // An unknown name raises once the dataset is open, whereas a read while closed gives an empty
    // string.
    EXPECT_THROW(source_.FieldText(QStringLiteral("cod_prot")), EDatabaseError);
    provisions_->Close();
    EXPECT_EQ(state.count(), 2);
    EXPECT_EQ(source_.FieldText(QStringLiteral("cod_prov")), QString());
}

TEST_F(DataSourceTest, DestroyedDatasetReadsAsNone)
{
    provisions_->Open();
    QSignalSpy state(&source_, &TDataSource::StateChange);
    // Destroys the dataset while it is open and still attached. The spy was created after the
    // open, so its single signal comes from the destruction.
    provisions_.reset();
    EXPECT_EQ(source_.DataSet(), nullptr);
    EXPECT_EQ(state.count(), 1);
    EXPECT_EQ(source_.FieldText(QStringLiteral("cod_prov")), QString());
    EXPECT_EQ(model_.rowCount(), 0);
}

TEST_F(DataSourceTest, GridShowsVisibleFieldsUnderTheirLabels)
{
    EXPECT_EQ(model_.rowCount(), 0);
    // Columns come from the field definitions and exist before the open; rows need data.
    EXPECT_EQ(model_.columnCount(), 4);
    provisions_->Open();
    ASSERT_EQ(model_.columnCount(), 4);
    EXPECT_EQ(model_.rowCount(), 5);
    QStringList headers;
    for (int c = 0; c < model_.columnCount(); ++c) headers.append(model_.headerData(c, Qt::Horizontal).toString());
    EXPECT_EQ(headers, (QStringList{"Código", "Nombre", "ind_prov", "marca"}));
    EXPECT_EQ(cell(3, 0), QStringLiteral("4"));
    EXPECT_EQ(cell(3, 1).trimmed(), QStringLiteral("VACACIONES"));
    // The mask drops the other alignment bits, so a vertical flag combined with AlignRight does
    // not matter.
    EXPECT_EQ(model_.data(model_.index(3, 0), Qt::TextAlignmentRole).toInt() & Qt::AlignRight, Qt::AlignRight);
    // The index counts visible columns: 1 is nom_prov, although it is the third field added.
    EXPECT_EQ(model_.FieldAt(1), provisions_->FieldByName(QStringLiteral("nom_prov")));
}

TEST_F(DataSourceTest, PaintingReadsStoredValuesWithoutMovingOrCalculating)
{
    provisions_->Open();
    // Taken after the open, which has already calculated the first record.
    const int before = calculations_;
    for (int r = 0; r < model_.rowCount(); ++r)
        for (int c = 0; c < model_.columnCount(); ++c) cell(r, c);
    EXPECT_EQ(calculations_, before);
    EXPECT_EQ(provisions_->RecNo(), 1);
    EXPECT_EQ(cell(0, 3), QStringLiteral("*1"));
    EXPECT_EQ(cell(4, 3), QString());  // never current yet
}

TEST_F(DataSourceTest, ChoosingARowMovesTheDatasetAndTheDatasetMovesTheRow)
{
    provisions_->Open();
    QSignalSpy current(&model_, &DataSetModel::CurrentRowChanged);
    int scrolls = 0;
    // Assigned after the open, so only the moves below are counted.
    provisions_->AfterScroll = [&](TDataSet*) { ++scrolls; };
    // Model rows count from 0 and RecNo from 1, so row 2 is record 3.
    model_.MoveToRow(2);
    EXPECT_EQ(provisions_->RecNo(), 3);
    EXPECT_EQ(scrolls, 1);
    EXPECT_EQ(cell(2, 3), QStringLiteral("*3"));
    model_.MoveToRow(2);  // already there
    model_.MoveToRow(17);  // outside the rows
    EXPECT_EQ(scrolls, 1);
    provisions_->Last();
    EXPECT_EQ(model_.CurrentRow(), 4);
    // One signal for the move to row 2 and one for Last; the two ignored moves add none. The
    // assertion also guards the call to last().
    ASSERT_EQ(current.count(), 2);
    EXPECT_EQ(current.last().at(0).toInt(), 4);
    provisions_->Close();
    EXPECT_EQ(model_.rowCount(), 0);
    EXPECT_EQ(model_.CurrentRow(), -1);
}

}  // namespace
