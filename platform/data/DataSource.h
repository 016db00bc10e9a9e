// The link between a dataset and the controls that show it: grids and data-aware edits bind to
// a data source, which forwards the dataset's notifications (DataChange when the current record
// or the records change, StateChange when the dataset opens or closes). The data module's
// DtsNmTProt / DtsNmBepro and the base form's grid source are of this class.
#pragma once

#include "platform/data/DataSet.h"

#include <QObject>
#include <QPointer>
#include <QString>

class TDataSource : public QObject {
    Q_OBJECT
public:
    explicit TDataSource(QObject* owner = nullptr);

    // Not owned; a destroyed dataset reads as none. Setting it emits StateChange and DataChange.
    void SetDataSet(TDataSet* dataSet);
    TDataSet* DataSet() const { return dataSet_; }

    // What a data-aware edit shows: the current record's field in its default text form; ""
    // without a dataset or when it is closed. Raises the field-not-found error when the
    // dataset is open and has no such field.
    QString FieldText(const QString& fieldName) const;

Q_SIGNALS:
    void DataChange();
    void StateChange();

private:
    QPointer<TDataSet> dataSet_;
};
