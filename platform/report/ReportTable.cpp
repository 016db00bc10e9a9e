// The packed rows of a run's table: each cell as two values, its text and then its number or
// date value, or Empty when it has none.
#include "platform/report/ReportTable.h"

namespace {

QVector<Variant> packed(const PreparedRows::Row& row)
{
    QVector<Variant> values;
    values.reserve(qsizetype(row.size()) * 2);
    for (const PreparedCell& cell : row) {
        values.append(cell.text);
        values.append(cell.hasValue ? Variant(cell.value) : Variant());
    }
    return values;
}

PreparedCell unpacked(const Variant& text, const Variant& value)
{
    return {text.toString(), value.isEmpty() ? 0 : value.toDouble(), !value.isEmpty()};
}

}  // namespace

void PreparedRows::push_back(const Row& row) { cells_.append(packed(row)); }

void PreparedRows::replace(size_t index, const Row& row)
{
    const QVector<Variant> values = packed(row);
    cells_.replace(qsizetype(index), values.constData(), values.size());
}

PreparedCell PreparedRows::cell(size_t row, size_t column) const
{
    return unpacked(cells_.at(qsizetype(row), qsizetype(column) * 2), cells_.at(qsizetype(row), qsizetype(column) * 2 + 1));
}

PreparedRows::Row PreparedRows::operator[](size_t index) const
{
    const QVector<Variant> values = cells_.row(qsizetype(index));
    Row row;
    row.reserve(size_t(values.size() / 2));
    for (qsizetype i = 0; i + 1 < values.size(); i += 2)
        row.push_back(unpacked(values[i], values[i + 1]));
    return row;
}
