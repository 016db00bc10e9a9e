// Result reading for providers and free queries.
#include "server/QueryResults.h"

#include "platform/data/wire/AppServer.h"
#include "server/SqlValues.h"

#include <QSqlError>
#include <QSqlRecord>
#include <QSqlResult>
#include <sqlite3.h>

namespace {

// A statement that failed while its rows were being read (not at its end) must not pass for a
// shorter result.
void checkFinished(QSqlQuery& query)
{
    const QSqlError error = query.lastError();
    if (error.type() == QSqlError::NoError) return;
    // The error was copied above because finish() resets the query's own. Finishing before the
    // throw leaves a prepared statement ready to be bound again.
    query.finish();
    throw AppServerError(AppServerErrorKind::Database, QStringLiteral("Error de la base de datos al leer filas: %1").arg(error.text()));
}

}  // namespace

QVector<Row> readRows(QSqlQuery& query, const QVector<FieldDef>& fields)
{
    QVector<Row> rows;
    const int n = int(fields.size());
    while (query.next()) {
        Row row;
        row.reserve(n);
        // Cells pair with fields by position alone; column names are not compared.
        for (int i = 0; i < n; ++i) row.append(packetValue(query.value(i), fields[i]));
        rows.append(std::move(row));
    }
    checkFinished(query);
    query.finish();
    return rows;
}

// PostgreSQL type ids (pg_type.oid) of the columns a payroll query returns.
FieldDef fieldFromPgType(const QString& name, unsigned oid, int length)
{
    FieldDef d;
    d.name = name;
    switch (oid) {
    case 16: d.type = TFieldType::ftBoolean; break;
    case 17: d.type = TFieldType::ftBlob; break;
    case 20: d.type = TFieldType::ftLargeint; break;
    case 21: d.type = TFieldType::ftSmallint; break;
    case 23: d.type = TFieldType::ftInteger; break;
    case 700:
    case 701:
    case 1700: d.type = TFieldType::ftFloat; break;
    case 1082:
    case 1114:
    case 1184: d.type = TFieldType::ftDateTime; break;
    case 1042:
        // A length of 5 gives size 5 and fixed; a length of zero or less gives size 0, not fixed,
        // and FreeResultBuilder then sizes the column by its longest value.
        d.type = TFieldType::ftString;
        d.size = std::max(length, 0);
        d.fixed = d.size > 0;
        break;
    case 1043:
        d.type = TFieldType::ftString;
        d.size = std::max(length, 0);
        break;
    case 25:
    case 18:
    case 19: d.type = TFieldType::ftString; break;
    default: break;
    }
    return d;
}

namespace {

sqlite3_stmt* sqliteStatement(const QSqlQuery& query)
{
    // The handle is a QVariant whose type depends on the driver; the type name check is what makes
    // the cast below valid. Another driver gives nullptr, and readFreeResult then has no declared
    // types to go by.
    const QVariant v = query.result()->handle();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3_stmt*") == 0) return *static_cast<sqlite3_stmt* const*>(v.constData());
    return nullptr;
}

// What the values say when the column's type does not: whole numbers, floats, bytes or text.
void inferFromValues(FieldDef& f, const QVector<QVector<QVariant>>& pending, int slot)
{
    // Each flag holds until a non-null value breaks it, so 1 and 2.5 give a float column, 1 and
    // "a" a text one. lo and hi can start at 0 since 0 lies in the 32-bit range: values 5 and
    // 3000000000 leave hi above INT32_MAX and give ftLargeint.
    bool any = false, allInt = true, allNumber = true, allBytes = true;
    qlonglong lo = 0, hi = 0;
    int longest = 0;
    for (const auto& r : pending) {
        const QVariant& v = r[slot];
        if (v.isNull()) continue;
        any = true;
        const int id = v.typeId();
        const bool isInt = id == QMetaType::Int || id == QMetaType::LongLong || id == QMetaType::UInt || id == QMetaType::ULongLong;
        allInt &= isInt;
        allNumber &= isInt || id == QMetaType::Double;
        allBytes &= id == QMetaType::QByteArray;
        if (isInt) {
            lo = std::min(lo, v.toLongLong());
            hi = std::max(hi, v.toLongLong());
        }
        // Numbers are measured too, since a column mixing them with text becomes text: 12345 and
        // "abc" give size 5.
        longest = std::max(longest, int(v.toString().size()));
    }
    if (!any) {
        f.type = TFieldType::ftString;
        f.size = 1;
    } else if (allInt) {
        f.type = (lo >= INT32_MIN && hi <= INT32_MAX) ? TFieldType::ftInteger : TFieldType::ftLargeint;
    } else if (allNumber) {
        f.type = TFieldType::ftFloat;
    } else if (allBytes) {
        f.type = TFieldType::ftBlob;
    } else {
        f.type = TFieldType::ftString;
        f.size = std::max(longest, 1);
    }
}

// What a value weighs in an answer, roughly, as measured: its slot, and a text's or a blob's
// own block (header and allocator overhead included).
qint64 valueBytes(const QVariant& v)
{
    switch (v.typeId()) {
    // Two bytes per UTF-16 unit: a 10-character text weighs 100, a 10-byte blob 90.
    case QMetaType::QString: return 80 + 2 * qint64(static_cast<const QString*>(v.constData())->size());
    case QMetaType::QByteArray: return 80 + qint64(static_cast<const QByteArray*>(v.constData())->size());
    default: return 32;
    }
}

}  // namespace

// longest_ is sized from fields_ because the parameter is already moved from, so fields_ must be
// declared before longest_ in the class. Columns still ftUnknown get their type in finish().
FreeResultBuilder::FreeResultBuilder(QVector<FieldDef> fields, const AnswerLimits& limits)
    : fields_(std::move(fields)), longest_(fields_.size(), 1), charge_(limits)
{
    for (int i = 0; i < fields_.size(); ++i)
        if (fields_[i].type == TFieldType::ftUnknown) unknown_.append(i);
}

void FreeResultBuilder::addRow(QVector<QVariant>&& values)
{
    qint64 bytes = 64;  // the row's own block and its slot in the answer
    for (const QVariant& v : values) bytes += valueBytes(v);
    // Charged before anything is stored, so a row refused here does not enter rows_. A row of one
    // integer and one 10-character text costs 64 + 32 + 100 = 196.
    charge_.addRow(bytes);
    const int n = int(fields_.size());
    Row row(n);
    for (int i = 0; i < n; ++i) {
        const FieldDef& f = fields_[i];
        if (f.type == TFieldType::ftUnknown) continue;
        if (f.type == TFieldType::ftString && f.size == 0 && !values[i].isNull())
            longest_[i] = std::max(longest_[i], int(values[i].toString().size()));
        row[i] = packetValue(values[i], f);
    }
    rows_.append(std::move(row));
    if (!unknown_.isEmpty()) {
        // pending_ grows in step with rows_ and holds just the unknown columns, in the order of
        // unknown_; finish() pairs the two by row index.
        QVector<QVariant> kept;
        kept.reserve(unknown_.size());
        for (int i : unknown_) kept.append(std::move(values[i]));
        pending_.append(std::move(kept));
    }
}

Packet FreeResultBuilder::finish()
{
    Packet p;
    p.fields = fields_;
    for (int slot = 0; slot < unknown_.size(); ++slot) {
        const int i = unknown_[slot];
        FieldDef& f = p.fields[i];
        inferFromValues(f, pending_, slot);
        for (qsizetype r = 0; r < rows_.size(); ++r) rows_[r][i] = packetValue(pending_[r][slot], f);
    }
    pending_.clear();
    // Inferred text sizes are at least 1, so this fills the other text columns left without a
    // size. longest_ starts at 1, which an all-null or empty column keeps.
    for (int i = 0; i < p.fields.size(); ++i)
        if (p.fields[i].type == TFieldType::ftString && p.fields[i].size == 0) p.fields[i].size = longest_[i];
    p.rows = std::move(rows_);
    rows_.clear();
    return p;
}

Packet readFreeResult(QSqlQuery& query, const AnswerLimits& limits, QSqlError& failure)
{
    const QSqlRecord record = query.record();
    const int n = record.count();
    sqlite3_stmt* stmt = sqliteStatement(query);
    QVector<FieldDef> fields;
    for (int i = 0; i < n; ++i) {
        // SQLite has a declared type just for a direct table column; for an expression such as
        // COUNT(*) it returns null, and an empty type text is passed on.
        const char* decl = stmt ? sqlite3_column_decltype(stmt, i) : nullptr;
        fields.append(fieldFromDeclaredType(record.fieldName(i), decl ? QString::fromUtf8(decl) : QString()));
    }
    FreeResultBuilder builder(std::move(fields), limits);
    while (query.next()) {
        QVector<QVariant> r(n);
        for (int i = 0; i < n; ++i) r[i] = query.value(i);
        builder.addRow(std::move(r));
    }
    // Copied before finish(), which resets it. On failure the rows read so far are dropped and an
    // empty packet is returned, so the caller must check failure first.
    failure = query.lastError();
    query.finish();
    if (failure.type() != QSqlError::NoError) return {};
    return builder.finish();
}
