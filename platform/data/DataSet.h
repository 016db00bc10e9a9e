// The dataset: an ordered set of records read from a source, a cursor over them, fields to read
// the current record, and the events the module hangs its logic on. Subclasses say where the
// records come from (TClientDataSet: a provider of the application server). Used by the
// module's data module, report window and lookup dialog, by data sources and grids, and by
// the report adapter. Everything runs on the UI thread; requests block until answered.
//
// Semantics worth knowing:
// - Open fetches the records; persistent fields (AddField, AddCalculatedField) bind by name,
//   ignoring letter case, and a result lacking one fails the open with EDatabaseError
//   "<Name>: Field '<field>' not found", leaving the dataset closed. Without persistent fields
//   the fields are the result's columns (shown while open; a reopen whose columns did not change
//   reuses the same field objects, reset as new ones would be).
// - Calculated fields of a record are computed (OnCalcFields) when that record becomes current,
//   just before AfterScroll fires; never for all rows at open and never by grids. OnCalcFields
//   runs only for a dataset that has calculated fields.
// - Open: BeforeOpen, fetch, bind, first record (calc), StateChanged + DataChanged, AfterOpen,
//   AfterScroll (AfterScroll also when the result is empty).
// - First and Last always count as a move (calc, BeforeScroll/AfterScroll) when there are
//   records, also when the cursor already stands there; Next / Prior fire only when the record
//   changes (Next on the last record sets Eof and fires nothing); Locate fires on success.
// - Close: BeforeClose, drop the records, AfterClose; parameters and persistent fields stay.
// - Reading a field of a closed or empty dataset gives Null.
#pragma once

#include "platform/data/Field.h"
#include "platform/data/wire/Packet.h"
#include "platform/rtl/VariantRows.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

enum TLocateOption { loCaseInsensitive = 0x1, loPartialKey = 0x2 };
using TLocateOptions = int;  // bit set of TLocateOption

class TDataSet : public QObject {
    Q_OBJECT
public:
    explicit TDataSet(QObject* owner = nullptr);
    ~TDataSet() override;

    // The component name used by messages and by the report ("QryNmContr").
    QString Name() const { return objectName(); }
    void SetName(const QString& name);

    // Local index: field names separated by ';' by which Open orders the records, ascending (Null
    // first, numbers and dates by value, texts by their characters' codes), a stable order:
    // records equal on every field keep the order the source delivered. Empty: the source's
    // order. Gives the same order for the same data whatever the database's physical order,
    // without changing the query sent. An unknown name fails the open with the field-not-found
    // error. Takes effect at the next Open.
    QString IndexFieldNames;

    void Open();
    void Close();
    bool Active() const { return active_; }
    void SetActive(bool active) { active ? Open() : Close(); }

    // Cursor. Each raises EDatabaseError "<Name>: Cannot perform this operation on a closed
    // dataset" when the dataset is closed.
    void First();
    void Next();
    void Prior();
    void Last();
    // Moves to the record with 1-based number recNo (clamped to the records); a move like Next.
    void SetRecNo(int recNo);
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    bool IsEmpty() const;        // true also when closed
    int RecordCount() const;     // 0 when closed
    int RecNo() const;           // 1-based number of the current record; 0 when closed or empty

    // Moves to the first record, counted from the start, whose fields (one name, or several
    // separated by ';' with value a variant array of as many elements) match value: by variant
    // equality (numbers by value whatever their kinds); for text values loCaseInsensitive
    // ignores letter case and loPartialKey matches a field that begins with the value. Null
    // matches Null. True and a move (calc, AfterScroll) when found; false leaves the cursor.
    // Raises the field-not-found error for an unknown field name.
    bool Locate(const QString& fieldNames, const Variant& value, TLocateOptions options = 0);

    // Fields, persistent or from the result. FieldByName ignores letter case and raises
    // EDatabaseError "<Name>: Field '<name>' not found"; FindField gives nullptr.
    TField* FieldByName(const QString& name) const;
    TField* FindField(const QString& name) const;
    const QList<TField*>& Fields() const { return fields_; }
    int FieldCount() const { return int(fields_.size()); }
    // The result's column definitions after an open (kept after Close until the next open).
    const QVector<FieldDef>& FieldDefs() const { return fieldDefs_; }

    // Persistent fields, in the order they are added. Only while closed (programmer error
    // otherwise). DisplayLabel empty means the field name is shown.
    TField* AddField(const QString& name, TFieldType type, int size = 0, bool fixed = false,
                     const QString& displayLabel = {});
    TField* AddCalculatedField(const QString& name, TFieldType type);
    bool HasPersistentFields() const { return persistent_; }

    // Stored values for grids: the value of field at record row (0-based) without moving the
    // cursor or calculating anything. A calculated field gives what was computed the last time
    // that record was current (Null before that).
    Variant ValueAt(int row, const TField* field) const;

    // True while OnCalcFields runs (calculated fields may be set only then).
    bool Calculating() const { return calculating_; }

    using Event = std::function<void(TDataSet*)>;
    Event BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeScroll, AfterScroll, OnCalcFields;

Q_SIGNALS:
    // For data sources: the dataset opened or closed (fields and records replaced) ...
    void StateChanged();
    // ... or the current record changed (a move, or open / close).
    void DataChanged();

protected:
    // Fetches the records; raises on failure (the dataset then stays closed).
    virtual Packet FetchPacket() = 0;
    [[noreturn]] void RaiseError(const QString& message) const;

private:
    friend class TField;
    void checkActive() const;
    void bindFields(const Packet& packet);
    void orderByIndex(QVector<Row>& rows);
    void createDynamicFields(const QVector<FieldDef>& defs);
    void hideDynamicFields();
    void moveTo(int row, bool always);
    void becomeCurrent();
    void calculateFields();
    Variant currentValue(const TField* field) const;
    void setCalcValue(const TField* field, const Variant& value);

    std::vector<std::unique_ptr<TField>> fieldStore_;
    QList<TField*> fields_;
    QVector<FieldDef> fieldDefs_;
    VariantRows rows_;  // the records, packed
    QVector<QVector<Variant>> calcValues_;  // per calculated field, per record; sized at open
    int calcFieldCount_ = 0;
    int row_ = -1;
    bool active_ = false;
    bool eof_ = true;
    bool bof_ = true;
    bool persistent_ = false;
    bool calculating_ = false;
};
