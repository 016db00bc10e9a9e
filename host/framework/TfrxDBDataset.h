// The report link of a dataset: shows a TDataSet to the report engine under a user name
// ("QryNmContr"), walking it with First/Next when it is the master dataset and reading the
// current record otherwise. Fields print in their default text form (numbers in the general
// form, dates in the regional short form, with the time only when there is one); blob fields
// give their bytes for pictures. The link never opens or closes its dataset. Created by the
// module's data module for each dataset its report reads.
#pragma once

#include "platform/report/ReportDataset.h"

#include <QObject>
#include <QPointer>

class TDataSet;

class TfrxDBDataset : public QObject, public ReportDataset {
    Q_OBJECT
public:
    explicit TfrxDBDataset(QObject* owner = nullptr);

    QString UserName;
    // Not owned; a destroyed dataset reads as none.
    void SetDataSet(TDataSet* dataSet) { dataSet_ = dataSet; }
    TDataSet* DataSet() const { return dataSet_; }

    QString userName() const override { return UserName; }
    // first/next move the dataset's cursor (raising the dataset layer's error when it is
    // closed); without a dataset the link is at its end.
    void first() override;
    void next() override;
    bool eof() const override;
    // The field-not-found error of the dataset for an unknown field.
    QString fieldText(const QString& field) const override;
    QByteArray fieldBytes(const QString& field) const override;
    // A client dataset walked by the report begins a read run on its connection for the walk
    // (its rows' per-row reads are read ahead; see TRemoteConnection::BeginRun) and ends it.
    void walkStarted() override;
    void walkEnded(bool completed) override;

private:
    QPointer<TDataSet> dataSet_;
};
