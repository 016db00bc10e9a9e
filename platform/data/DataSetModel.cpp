// Grid model over a data source's dataset (see DataSetModel.h). Rebuilt when the dataset opens,
// closes or is replaced; on a move it refreshes the rows left and reached (their calculated
// values may have changed) and reports the new current row.
#include "platform/data/DataSetModel.h"

#include "platform/data/FieldValue.h"

// Turns the dataset behind a data source into rows and columns for a view, keeping a cached list
// of visible fields, a row count and the last row reported. A state change rebuilds the cache
// inside a model reset, while a data change compares the cursor with the last row and refreshes
// just the rows concerned. Cell values are not cached: data() asks the dataset for them each time.
// MoveToRow goes the other way, and its result comes back through the data source's DataChange.
DataSetModel::DataSetModel(QObject* parent) : QAbstractTableModel(parent) {}

TDataSet* DataSetModel::dataSet() const { return source_ ? source_->DataSet() : nullptr; }

void DataSetModel::SetDataSource(TDataSource* source)
{
    if (source_ == source) return;
    if (source_) disconnect(source_, nullptr, this, nullptr);
    source_ = source;
    if (source) {
        connect(source, &TDataSource::StateChange, this, &DataSetModel::rebuild);
        connect(source, &TDataSource::DataChange, this, &DataSetModel::currentChanged);
        // Once the source is gone dataSet() gives nullptr, so rebuild empties the model and
        // reports row -1.
        connect(source, &QObject::destroyed, this, [this] {
            source_ = nullptr;
            rebuild();
        });
    }
    rebuild();
}

void DataSetModel::rebuild()
{
    beginResetModel();
    columns_.clear();
    rows_ = 0;
    if (TDataSet* ds = dataSet()) {
        for (TField* f : ds->Fields())
            if (f->Visible) columns_.append(f);
        rows_ = ds->RecordCount();
    }
    endResetModel();
    // Remembered before the signal goes out. When an open is followed by DataChange,
    // currentChanged finds the same row and repaints it without reporting it twice.
    lastRow_ = CurrentRow();
    Q_EMIT CurrentRowChanged(lastRow_);
}

void DataSetModel::currentChanged()
{
    const int row = CurrentRow();
    // The row can stay the same while its calculated values change, as when First is called on the
    // first record, so its cells are still refreshed.
    if (row == lastRow_) {
        if (row >= 0 && !columns_.isEmpty()) Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
        return;
    }
    // Going from row 4 to row 0 refreshes rows 4 and 0; a lastRow_ of -1 is skipped by the range
    // test.
    for (int r : {lastRow_, row})
        if (r >= 0 && r < rows_ && !columns_.isEmpty()) Q_EMIT dataChanged(index(r, 0), index(r, columnCount() - 1));
    lastRow_ = row;
    Q_EMIT CurrentRowChanged(row);
}

int DataSetModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int DataSetModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(columns_.size()); }

TField* DataSetModel::FieldAt(int column) const
{
    return column >= 0 && column < columns_.size() ? columns_[column] : nullptr;
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const
{
    TField* field = FieldAt(index.column());
    TDataSet* ds = dataSet();
    if (!field || !ds || index.row() < 0 || index.row() >= rows_) return {};
    if (role == Qt::DisplayRole) return field->TextOf(ds->ValueAt(index.row(), field));
    if (role == Qt::TextAlignmentRole) {
        // Integer and Float families align right; dates, Booleans, texts and the rest align left.
        const FieldFamily family = fieldFamily(field->DataType);
        const bool number = family == FieldFamily::Integer || family == FieldFamily::Float;
        return int((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    return {};
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        if (TField* field = FieldAt(section)) return field->DisplayName();
        return {};
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

int DataSetModel::CurrentRow() const
{
    TDataSet* ds = dataSet();
    // RecNo counts from 1 and gives 0 for no record, so subtracting one yields the 0-based row or
    // -1.
    return ds ? ds->RecNo() - 1 : -1;
}

void DataSetModel::MoveToRow(int row)
{
    TDataSet* ds = dataSet();
    // Asking for the current row does nothing, so a view that answers CurrentRowChanged by calling
    // MoveToRow does not start another move.
    if (!ds || !ds->Active() || row < 0 || row >= ds->RecordCount() || row == CurrentRow()) return;
    ds->SetRecNo(row + 1);
}
