// The run's rows as a table, beside the printed pages: the template declares the columns of
// its data band (a title and a value expression each, with the kind of value and its number
// format), the header lines above them and what starts a new group; the engine records one
// row for every data band it prints, from the same texts the page shows, so a spreadsheet or
// CSV export carries the PDF's figures. Declared by the host's report code (ReportTemplate's
// `table`), filled by ReportEngine (TableRecorder), read by the XLSX and CSV exports.
#pragma once

#include "platform/report/TextExpression.h"
#include "platform/rtl/VariantRows.h"

#include <QString>
#include <utility>
#include <vector>

enum class ColumnKind : unsigned char { Text, Number, Date };

// Template side.
struct ReportTableColumn {
    TextExpression title;
    TextExpression value;
    ColumnKind kind = ColumnKind::Text;
    QString format;  // spreadsheet format: "#,##0.00" for amounts, "dd/mm/yyyy" for dates
};

class ReportTableDesign {
public:
    QString name;          // the table's name (the report's rows: the sheets are its groups)
    QString groupLabel;    // what a group is, as a column title of the CSV ("Empresa")
    TextExpression groupCaption;  // evaluated when a group starts: the sheet's name

    void addColumn(const QString& title, const QString& value, ColumnKind kind, const QString& format = {}) {
        columns.push_back({TextExpression(title), TextExpression(value), kind, format});
    }
    // A header line above the column titles ("Periodo", "junio de 2024"); setting a label again
    // replaces its text, so a program can set the run's values before every run.
    void setHeader(const QString& label, const QString& text);
    bool empty() const { return columns.empty(); }

    std::vector<ReportTableColumn> columns;
    std::vector<std::pair<QString, TextExpression>> headers;
};

// Output side.
struct PreparedColumn {
    QString title;
    ColumnKind kind = ColumnKind::Text;
    QString format;
};

// One cell as printed, and its value when it is a number or a date (OLE day count).
struct PreparedCell {
    QString text;
    double value = 0;
    bool hasValue = false;
};

// A group's rows, packed: a cell is held as its text and its value (or none), each distinct text
// once, so the run's table and the trace's lines of a 100,000-contract run stay small. Rows
// read back by value.
class PreparedRows {
public:
    using Row = std::vector<PreparedCell>;

    void push_back(const Row& row);
    // Puts row in place of the row at index (its old cells stay in the buffer: for edits of a
    // few rows, not for rewriting a table).
    void replace(size_t index, const Row& row);
    size_t size() const { return size_t(cells_.size()); }
    bool empty() const { return cells_.isEmpty(); }
    Row operator[](size_t index) const;
    size_t cellCount(size_t row) const { return size_t(cells_.columnCount(qsizetype(row)) / 2); }
    PreparedCell cell(size_t row, size_t column) const;
    // Drops what only adding needs; rows may still be added after.
    void seal() { cells_.seal(); }

    PackedIterator<PreparedRows> begin() const { return {this, 0}; }
    PackedIterator<PreparedRows> end() const { return {this, size()}; }

private:
    VariantRows cells_;          // a cell is two values: its text, then its value or Empty
};

struct PreparedGroup {
    QString caption;
    std::vector<std::pair<QString, QString>> headers;
    PreparedRows rows;
};

struct PreparedTable {
    QString name;
    QString groupLabel;
    std::vector<PreparedColumn> columns;
    std::vector<PreparedGroup> groups;

    qsizetype rowCount() const {
        qsizetype n = 0;
        for (const PreparedGroup& g : groups) n += qsizetype(g.rows.size());
        return n;
    }
};

// The value of a printed text of a column's kind: a number read with the regional separators
// ("1.234.567,50"), a date in the regional short form; no value for an empty or unreadable
// text (the cell keeps the text).
PreparedCell preparedCell(ColumnKind kind, const QString& text);
