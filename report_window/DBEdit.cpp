// The data-aware edit of the report window.
#include "report_window/DBEdit.h"

#include "platform/data/DataSource.h"

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent) { setReadOnly(true); }

void TDBEdit::SetDataField(TDataSource* source, const QString& fieldName) {
    disconnect(dataChange_);
    disconnect(stateChange_);
    source_ = source;
    field_ = fieldName;
    if (source != nullptr) {
        dataChange_ = connect(source, &TDataSource::DataChange, this, &TDBEdit::refresh);
        stateChange_ = connect(source, &TDataSource::StateChange, this, &TDBEdit::refresh);
    }
    refresh();
}

void TDBEdit::refresh() {
    // A field the dataset lacks shows nothing rather than failing inside a notification.
    const TDataSet* dataSet = source_ ? source_->DataSet() : nullptr;
    const bool shown = dataSet != nullptr && dataSet->Active() && dataSet->FindField(field_) != nullptr;
    setText(shown ? source_->FieldText(field_) : QString());
}
