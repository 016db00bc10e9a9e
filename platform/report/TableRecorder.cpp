// Recording the run's rows from the declared columns.
#include "platform/report/TableRecorder.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"

#include <QLocale>
#include <cmath>

// Turns a template's declared columns into rows of a table in the prepared report. The constructor
// finds or adds the table, startGroup opens a group in it, recordRow appends to the last group,
// and finish seals the rows at the end of the run. With an empty design table_ stays null and
// these calls do nothing. setHeader prepares the design beforehand: a label already there gets the
// new text in its old place, and a new one goes last.
void ReportTableDesign::setHeader(const QString& label, const QString& text) {
    for (auto& header : headers)
        if (header.first == label) {
            header.second = TextExpression(text);
            return;
        }
    headers.emplace_back(label, TextExpression(text));
}

PreparedCell preparedCell(ColumnKind kind, const QString& text) {
    // The printed text is always kept; a value is added only when the text reads as the column's
    // kind, so exports can fall back on the text.
    PreparedCell cell{text, 0, false};
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || kind == ColumnKind::Text) return cell;
    if (kind == ColumnKind::Date) {
        TDateTime date = 0;
        if (TryStrToDate(trimmed, date)) cell.value = date, cell.hasValue = true;
        return cell;
    }
    QString canonical = trimmed;
    // Thousand separators must go before the decimal one is replaced. With '.' and ',' as
    // separators, "1.234,50" becomes "1234,50" and then "1234.50"; in the other order the new
    // point would be removed too, giving 123450.
    canonical.remove(FormatSettings.ThousandSeparator);
    canonical.replace(FormatSettings.DecimalSeparator, QLatin1Char('.'));
    bool ok = false;
    const double number = QLocale::c().toDouble(canonical, &ok);
    if (ok && std::isfinite(number)) cell.value = number, cell.hasValue = true;  // "INF" stays text
    return cell;
}

TableRecorder::TableRecorder(const ReportTableDesign& design, PreparedReport& output, const ExpressionEvaluator& evaluator)
    : design_(design), evaluator_(evaluator) {
    if (design.empty()) return;
    // A table of the same name is reused, so a run appended to earlier pages adds its groups to
    // it. table_ points into the output, which must outlive the recorder.
    for (PreparedTable& table : output.tables())
        if (table.name == design.name) table_ = &table;
    if (table_ == nullptr) {
        output.tables().push_back({design.name, design.groupLabel, {}, {}});
        table_ = &output.tables().back();
    }
}

void TableRecorder::startGroup() {
    if (table_ == nullptr) return;
    // Titles are evaluated only while the table has no columns, so later groups and appended runs
    // keep the first ones.
    if (table_->columns.empty()) {
        for (const ReportTableColumn& column : design_.columns)
            table_->columns.push_back({evaluator_.evaluate(column.title).simplified(), column.kind, column.format});
    }
    PreparedGroup group;
    group.caption = evaluator_.evaluate(design_.groupCaption).simplified();
    for (const auto& [label, text] : design_.headers) group.headers.emplace_back(label, evaluator_.evaluate(text).simplified());
    table_->groups.push_back(std::move(group));
}

void TableRecorder::finish() {
    if (table_ == nullptr) return;
    for (PreparedGroup& group : table_->groups) group.rows.seal();
}

void TableRecorder::recordRow() {
    if (table_ == nullptr) return;
    if (table_->groups.empty()) startGroup();  // a report without group headers is one group
    std::vector<PreparedCell> row;
    row.reserve(design_.columns.size());
    // Pushes one cell per declared column, even an empty one, so that a cell's index is also its
    // column's index.
    for (const ReportTableColumn& column : design_.columns)
        row.push_back(preparedCell(column.kind, evaluator_.evaluate(column.value)));
    table_->groups.back().rows.push_back(std::move(row));
}
