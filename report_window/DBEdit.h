// A data-aware edit: shows one field of the current record of a data source's dataset and
// follows the cursor (DataChange / StateChange). Read-only: the report window's two hidden
// code edits use it to mirror the record the code look-ups leave current.
#pragma once

#include "platform/data/DataSource.h"

#include <QLineEdit>
#include <QPointer>

class TDBEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TDBEdit(QWidget* parent = nullptr);

    // Binds the edit to field fieldName of source's dataset (source not owned) and shows it.
    void SetDataField(TDataSource* source, const QString& fieldName);
    TDataSource* DataSource() const { return source_; }
    const QString& DataField() const { return field_; }

private:
    void refresh();
    QPointer<TDataSource> source_;
    QString field_;
    QMetaObject::Connection dataChange_, stateChange_;
};
