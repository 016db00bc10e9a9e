// Forwarding of a dataset's notifications to the controls bound to it (see DataSource.h).
#include "platform/data/DataSource.h"

// Relays one dataset's signals under the data source's own names, so controls stay connected to
// the source while the dataset behind it is replaced or destroyed. Both of those changes emit
// StateChange before DataChange, letting listeners rebuild before they look at the current record.
TDataSource::TDataSource(QObject* owner) : QObject(owner) {}

void TDataSource::SetDataSet(TDataSet* dataSet)
{
    if (dataSet_ == dataSet) return;
    if (dataSet_) disconnect(dataSet_, nullptr, this, nullptr);
    dataSet_ = dataSet;
    if (dataSet) {
        connect(dataSet, &TDataSet::StateChanged, this, &TDataSource::StateChange);
        connect(dataSet, &TDataSet::DataChanged, this, &TDataSource::DataChange);
        connect(dataSet, &QObject::destroyed, this, [this] {
            dataSet_ = nullptr;
            Q_EMIT StateChange();
            Q_EMIT DataChange();
        });
    }
    Q_EMIT StateChange();
    Q_EMIT DataChange();
}

QString TDataSource::FieldText(const QString& fieldName) const
{
    // Tested before the lookup, so a closed dataset gives an empty text even for an unknown field
    // name.
    if (!dataSet_ || !dataSet_->Active()) return QString();
    return dataSet_->FieldByName(fieldName)->AsString();
}
