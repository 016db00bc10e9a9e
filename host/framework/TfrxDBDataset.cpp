// The report link of a dataset (see TfrxDBDataset.h).
#include "host/framework/TfrxDBDataset.h"

#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSet.h"

// Forwards the report engine's cursor moves and field reads to the linked dataset, and brackets a
// walk with a read run on its connection. Without a dataset, moves do nothing and reads come back
// empty.
TfrxDBDataset::TfrxDBDataset(QObject* owner) : QObject(owner) {}

void TfrxDBDataset::first() {
    if (dataSet_) dataSet_->First();
}

void TfrxDBDataset::next() {
    if (dataSet_) dataSet_->Next();
}

bool TfrxDBDataset::eof() const { return !dataSet_ || dataSet_->Eof(); }

QString TfrxDBDataset::fieldText(const QString& field) const {
    return dataSet_ ? dataSet_->FieldByName(field)->AsString() : QString();
}

QByteArray TfrxDBDataset::fieldBytes(const QString& field) const {
    return dataSet_ ? dataSet_->FieldByName(field)->AsBytes() : QByteArray();
}

namespace {

TRemoteConnection* connectionOf(TDataSet* dataSet) {
    // Null for a missing dataset or one that is not a client dataset, so the walk then goes ahead
    // without a read run.
    const auto* client = qobject_cast<const TClientDataSet*>(dataSet);
    return client ? client->RemoteServer() : nullptr;
}

}  // namespace

void TfrxDBDataset::walkStarted() {
    if (TRemoteConnection* connection = connectionOf(dataSet_)) connection->BeginRun(dataSet_);
}

void TfrxDBDataset::walkEnded(bool completed) {
    if (TRemoteConnection* connection = connectionOf(dataSet_)) connection->EndRun(completed);
}
