// Writing the run's first table as CSV.
#include "platform/report/CsvExport.h"

#include "platform/report/ExportTarget.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumberFormat.h"

#include <QSaveFile>

namespace {

QString quoted(const QString& field, QChar separator) {
    if (!field.contains(separator) && !field.contains(QLatin1Char('"')) && !field.contains(QLatin1Char('\n')) &&
        !field.contains(QLatin1Char('\r')))
        return field;
    return QLatin1Char('"') + QString(field).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
}

// "#,##0.00" -> "0.00": the column's decimals without grouping; a column without a format
// writes the shortest form.
QString numberText(const PreparedColumn& column, double value) {
    const qsizetype point = column.format.indexOf(QLatin1Char('.'));
    if (column.format.isEmpty()) return FloatToStr(value);
    const int decimals = point < 0 ? 0 : int(column.format.mid(point + 1).count(QLatin1Char('0')));
    return FormatFloat(decimals ? QStringLiteral("0.") + QString(decimals, QLatin1Char('0')) : QStringLiteral("0"), value);
}

// A text a spreadsheet would take for a formula ("=", "+", "-", "@", a tab or a carriage return
// first: a name from the database) starts with an apostrophe, so it opens as the text it is.
QString plainText(const QString& text) {
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    return !text.isEmpty() && formulaStarts.contains(text.front()) ? QLatin1Char('\'') + text : text;
}

// Numbers and dates are written from their values; every other field is text.
QString cellText(const PreparedColumn& column, const PreparedCell& cell) {
    if (!cell.hasValue || column.kind == ColumnKind::Text) return plainText(cell.text);
    if (column.kind == ColumnKind::Number) return numberText(column, cell.value);
    return DateTimeToStr(cell.value);
}

}  // namespace

QChar csvSeparator() { return FormatSettings.DecimalSeparator == QLatin1Char(',') ? QLatin1Char(';') : QLatin1Char(','); }

bool exportToCsv(const PreparedReport& report, const QString& path, QString* error) {
    if (report.tables().empty()) {
        if (error) *error = QStringLiteral("No se puede escribir %1: el informe no tiene filas que exportar").arg(path);
        return false;
    }
    return exportTableToCsv(report.tables().front(), path, error);
}

bool exportTableToCsv(const PreparedTable& table, const QString& path, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = QStringLiteral("No se puede escribir %1: %2").arg(path, why);
        return false;
    };
    if (const QString why = exportTargetRefusal(path); !why.isEmpty()) return fail(why);
    const QChar sep = csvSeparator();
    const bool captions = !table.groupLabel.isEmpty();

    QString text = QStringLiteral("\uFEFF");
    QStringList titles;
    if (captions) titles << quoted(plainText(table.groupLabel), sep);
    for (const PreparedColumn& column : table.columns) titles << quoted(plainText(column.title), sep);
    text += titles.join(sep) + QLatin1String("\r\n");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
    for (const PreparedGroup& group : table.groups) {
        for (const auto& cells : group.rows) {
            QStringList fields;
            if (captions) fields << quoted(plainText(group.caption), sep);
            for (size_t c = 0; c < cells.size() && c < table.columns.size(); ++c)
                fields << quoted(cellText(table.columns[c], cells[c]), sep);
            text += fields.join(sep) + QLatin1String("\r\n");
        }
        file.write(text.toUtf8());
        text.clear();
    }
    file.write(text.toUtf8());
    if (!file.commit()) return fail(file.errorString());
    return true;
}
