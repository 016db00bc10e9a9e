// In-memory report dataset: rows of texts with optional blobs, for tests, benchmarks and
// small header datasets.
#include "platform/report/ReportDataset.h"

#include "platform/rtl/Exception.h"

// Keeps the rows of texts and, apart from them, the blobs, keyed by row number and field index.
// Both reads use the row at row_ and look the field up first, so an unknown name raises an
// exception even past the last row, where a known one gives an empty result.
MemoryReportDataset::MemoryReportDataset(QString userName, QStringList fields)
    : userName_(std::move(userName)), fields_(std::move(fields)) {}

void MemoryReportDataset::appendRow(const QStringList& texts) { rows_.append(texts); }

void MemoryReportDataset::setBlob(int row, const QString& field, const QByteArray& bytes) {
    blobs_.insert({row, fieldIndex(field)}, bytes);
}

int MemoryReportDataset::fieldIndex(const QString& field) const {
    const int index = int(fields_.indexOf(field));
    if (index < 0) throw Exception(QStringLiteral("%1: Field '%2' not found").arg(userName_, field));
    return index;
}

QString MemoryReportDataset::fieldText(const QString& field) const {
    const int index = fieldIndex(field);
    if (eof()) return {};
    const QStringList& row = rows_[row_];
    // appendRow takes a row of any length, so columns beyond the end of a short row read as empty.
    return index < row.size() ? row[index] : QString();
}

QByteArray MemoryReportDataset::fieldBytes(const QString& field) const {
    const int index = fieldIndex(field);
    return eof() ? QByteArray() : blobs_.value({row_, index});
}
