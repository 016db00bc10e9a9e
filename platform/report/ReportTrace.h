// What stands behind the printed rows of a run, kept with its prepared pages: each data band a
// program tags with a key (ReportBand::RowKey) leaves a mark where it printed, and the program
// files, under the same key, the row's explanation: its printed figures, notes and the lines of
// a table of the report (one per value the figures were computed from) with a digest of those
// values. The stamp says what run made the report (its parameters, when, who, from where) and
// carries the digest of everything the run read, so the report can be checked against the data
// later. Filled by ReportEngine (marks) and the host's report code (entries, stamp); read by the
// preview (the trace window, the stamp line, "Verificar"), the exports and the batch.
#pragma once

#include "platform/rtl/VariantRows.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

// Where a tagged band printed.
struct PreparedRowMark {
    int page = 0;  // 0-based
    float top = 0, height = 0;  // mm from the page's top
    QString key;
};

using TraceFigures = std::vector<std::pair<QString, QString>>;  // title, printed text

// One printed row's explanation.
struct TraceEntry {
    QString key;
    QString caption;        // what the row is ("1001 - GARCIA PEREZ JUAN, contrato 1")
    TraceFigures figures;   // the printed figures by column title, in the row's order
    QStringList notes;      // further lines for the reader ("OTROS = 11 + 22 = 33")
    int firstLine = 0;      // the row's lines in the trace table's first group
    int lineCount = 0;
    QByteArray digest;      // SHA-256 of the values the row was computed from
};

// The entries of a trace, packed (one contract's entry costs a few hundred bytes instead of a
// vector of text pairs and its texts); an entry reads back by value.
class TraceEntries {
public:
    TraceEntries() = default;
    TraceEntries(std::initializer_list<TraceEntry> entries);

    void push_back(const TraceEntry& entry);
    size_t size() const { return size_t(rows_.size()); }
    bool empty() const { return rows_.isEmpty(); }
    TraceEntry operator[](size_t index) const;
    TraceEntry back() const { return (*this)[size() - 1]; }
    QString key(size_t index) const;  // without reading the rest of the entry
    void seal() { rows_.seal(); }

    PackedIterator<TraceEntries> begin() const { return {this, 0}; }
    PackedIterator<TraceEntries> end() const { return {this, size()}; }

private:
    VariantRows rows_;  // key, caption, first line, line count, digest, figure count, figures, notes
};

struct PreparedTrace {
    QString table;         // the name of the table (PreparedReport::tables) of the lines
    int keyColumns = 0;    // its first columns name the row (the window leaves them out)
    TraceEntries entries;  // in print order

    bool empty() const { return entries.empty(); }
    // The entry of key; none when there is none.
    std::optional<TraceEntry> find(const QString& key) const;
};

// The run that made a report.
struct PreparedStamp {
    TraceFigures shown;  // what the preview shows, label and text ("Empresa", "1 - DEMO S.A.")
    std::vector<std::pair<QString, QString>> values;  // what a program needs to run it again
    QString digest;      // hexadecimal SHA-256 of every value the run read; empty: no stamp

    bool empty() const { return digest.isEmpty(); }
    // The value of name; empty when there is none.
    QString value(const QString& name) const;
    // "Empresa: 1 - DEMO S.A. · Periodo: junio de 2024 · ...": the shown lines on one line.
    QString line() const;
};

// How a report made again from the same parameters differs from a saved one.
struct TraceComparison {
    bool unchanged = true;
    QStringList differences;  // one line per changed, added or missing row, in Spanish
    QString source;           // when the data was read from another server than the report's: both

    // "Los datos no han cambiado." or the differences, one per line; then the source line.
    QString text() const;
};

// Compares the entries of two runs by key, when the two digests differ: a row whose figures
// changed is named with each one (old and new text, figures matched by title), whether its own
// values or the report's common data (its columns) moved them; a row whose values changed but
// not its figures, with "sus datos cambiaron"; rows only in one of them, as added or gone.
// Unchanged when both digests are equal. The stamps' servers are compared too: a check against
// another server than the report's says so.
TraceComparison compareTraces(const PreparedStamp& savedStamp, const PreparedTrace& saved,
                              const PreparedStamp& freshStamp, const PreparedTrace& fresh);
