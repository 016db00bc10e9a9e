// The dataset interface the report engine walks. The engine knows nothing of client datasets:
// the host binds each of its datasets to the report through an adapter that implements this
// class (the master dataset is walked first to last; others are read at their current row).
// MemoryReportDataset is a small in-memory implementation for tests, benchmarks and one-row
// header data.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

class ReportDataset {
public:
    virtual ~ReportDataset() = default;

    // The name the template's expressions use: [UserName."field"].
    virtual QString userName() const = 0;
    virtual void first() = 0;
    virtual void next() = 0;
    virtual bool eof() const = 0;
    // The field of the current row in its default text form (what a cell prints).
    virtual QString fieldText(const QString& field) const = 0;
    // The raw bytes of a blob field (a picture), empty when the field is null.
    virtual QByteArray fieldBytes(const QString& field) const = 0;
    // Around the engine's walk of the master dataset: before its first row, and after the walk
    // (completed false when it was cancelled or failed). A dataset whose rows drive reads of
    // their own may prepare for the walk here.
    virtual void walkStarted() {}
    virtual void walkEnded(bool completed) { (void)completed; }
};

// Rows of texts (and optional blobs) held in memory. Raises Exception for an unknown field.
class MemoryReportDataset : public ReportDataset {
public:
    MemoryReportDataset(QString userName, QStringList fields);

    void appendRow(const QStringList& texts);
    void setBlob(int row, const QString& field, const QByteArray& bytes);
    int rowCount() const { return int(rows_.size()); }
    int currentRow() const { return row_; }

    QString userName() const override { return userName_; }
    void first() override { row_ = 0; }
    void next() override { if (row_ < rowCount()) ++row_; }
    bool eof() const override { return row_ >= rowCount(); }
    QString fieldText(const QString& field) const override;
    QByteArray fieldBytes(const QString& field) const override;

private:
    int fieldIndex(const QString& field) const;

    QString userName_;
    QStringList fields_;
    QVector<QStringList> rows_;
    QHash<QPair<int, int>, QByteArray> blobs_;
    int row_ = 0;
};
