// A table model over a data source's dataset, for grids: one column per visible field in field
// order, headed by the field's DisplayName, one row per record, each cell the field's default
// text form. It reads stored values only (TDataSet::ValueAt): showing rows never moves the
// cursor, computes calculated fields or fires events. The grid keeps its current index in step
// with the dataset: CurrentRowChanged follows the cursor, and MoveToRow moves the cursor through
// the dataset's navigation, so AfterScroll fires as for any move (and whatever its handlers
// raise reaches the caller: grids call it through the framework's event dispatch). Used by
// TQuorixDBgrid.
#pragma once

#include "platform/data/DataSource.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QVector>

class DataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DataSetModel(QObject* parent = nullptr);

    void SetDataSource(TDataSource* source);
    TDataSource* DataSource() const { return source_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The field shown in a column (nullptr outside the columns).
    TField* FieldAt(int column) const;
    // The dataset's current record as a 0-based row; -1 when closed or empty.
    int CurrentRow() const;
    // Moves the dataset's cursor to row (0-based) when it is not there yet.
    void MoveToRow(int row);

Q_SIGNALS:
    void CurrentRowChanged(int row);

private:
    void rebuild();
    void currentChanged();
    TDataSet* dataSet() const;

    QPointer<TDataSource> source_;
    QVector<TField*> columns_;
    int rows_ = 0;
    int lastRow_ = -1;
};
