// Writing the run's tables as an XLSX workbook.
#include "platform/report/XlsxExport.h"

#include "platform/report/ExportTarget.h"
#include "platform/rtl/DateTime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>

namespace {

constexpr int kMaxSheetName = 31;
constexpr qsizetype kMaxCellText = 32767;  // what a cell holds, in UTF-16 units
constexpr double kMinWidth = 6, kMaxWidth = 50;  // characters
constexpr int kTitleRowHeight = 30;              // points: room for a title on two lines
constexpr uint8_t kLetterPaper = 1;              // the spreadsheet's paper code for Letter
constexpr double kFirstSpreadsheetDay = 2;       // 1/01/1900, the first day of the workbook's dates

// The formats of one workbook: a cell format per column number format, made once.
class Formats {
public:
    explicit Formats(lxw_workbook* book) : book_(book) {
        title = workbook_add_format(book);
        format_set_bold(title);
        format_set_font_size(title, 12);
        label = workbook_add_format(book);
        format_set_bold(label);
        heading = workbook_add_format(book);
        format_set_bold(heading);
        format_set_bg_color(heading, 0xF0F0F0);
        format_set_border(heading, LXW_BORDER_THIN);
        format_set_text_wrap(heading);
        format_set_align(heading, LXW_ALIGN_VERTICAL_CENTER);
        text = workbook_add_format(book);
        format_set_num_format(text, "@");
    }

    lxw_format* forColumn(const PreparedColumn& column) {
        if (column.kind == ColumnKind::Text) return text;
        const QString code = !column.format.isEmpty()               ? column.format
                             : column.kind == ColumnKind::Date ? QStringLiteral("dd/mm/yyyy")
                                                               : QStringLiteral("General");
        for (const auto& [known, format] : byCode_)
            if (known == code) return format;
        lxw_format* format = workbook_add_format(book_);
        format_set_num_format(format, code.toUtf8().constData());
        byCode_.emplace_back(code, format);
        return format;
    }

    lxw_format *title, *label, *heading, *text;

private:
    lxw_workbook* book_;
    std::vector<std::pair<QString, lxw_format*>> byCode_;
};

// The first `length` units of text, one fewer where the cut would split a character in two.
QString leftWhole(const QString& text, qsizetype length) {
    if (length < text.size() && length > 0 && text[length - 1].isHighSurrogate()) --length;
    return text.left(length);
}

lxw_datetime excelDate(double oleDate) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
    DecodeDate(oleDate, year, month, day);
    DecodeTime(oleDate, hour, minute, second, ms);
    return {year, month, day, hour, minute, second + ms / 1000.0};
}

// The width a column needs: its longest cell as printed, and its title's longest word (titles
// wrap in their row).
double columnWidth(const PreparedTable& table, const PreparedGroup& group, size_t column) {
    double width = 0;
    for (const QString& word : table.columns[column].title.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        width = std::max(width, double(word.size()));
    for (size_t row = 0; row < group.rows.size(); ++row)
        if (column < group.rows.cellCount(row)) width = std::max(width, double(group.rows.cell(row, column).text.size()));
    return std::clamp(width + 2, kMinWidth, kMaxWidth);
}

class Sheet {
public:
    Sheet(lxw_worksheet* sheet, Formats& formats) : sheet_(sheet), formats_(formats) {}

    void write(const QString& title, const PreparedTable& table, const PreparedGroup& group) {
        lxw_row_t row = 0;
        if (!title.isEmpty()) string(row++, 0, title, formats_.title);
        for (const auto& [label, text] : group.headers) {
            string(row, 0, label, formats_.label);
            string(row++, 1, text, nullptr);
        }
        if (row > 0) ++row;  // a blank line before the titles
        std::vector<lxw_format*> formats;
        for (size_t c = 0; c < table.columns.size(); ++c) {
            // An empty title (a concept column the run does not use) is still a cell of the title row.
            if (table.columns[c].title.isEmpty()) worksheet_write_blank(sheet_, row, lxw_col_t(c), formats_.heading);
            else string(row, lxw_col_t(c), table.columns[c].title, formats_.heading);
            formats.push_back(formats_.forColumn(table.columns[c]));
            worksheet_set_column(sheet_, lxw_col_t(c), lxw_col_t(c), columnWidth(table, group, c), nullptr);
        }
        worksheet_set_row(sheet_, row, kTitleRowHeight, nullptr);
        worksheet_freeze_panes(sheet_, row + 1, 0);
        // Printed as the report is: Letter landscape, one page wide, the titles on every page.
        worksheet_set_landscape(sheet_);
        worksheet_set_paper(sheet_, kLetterPaper);
        worksheet_fit_to_pages(sheet_, 1, 0);
        worksheet_repeat_rows(sheet_, row, row);
        ++row;
        for (const auto& cells : group.rows) {
            for (size_t c = 0; c < cells.size() && c < table.columns.size(); ++c) cell(row, lxw_col_t(c), table.columns[c], cells[c], formats[c]);
            ++row;
        }
    }

private:
    // A text longer than a cell holds keeps what fits: the writer would leave the cell empty.
    void string(lxw_row_t row, lxw_col_t col, const QString& text, lxw_format* format) {
        if (!text.isEmpty())
            worksheet_write_string(sheet_, row, col, leftWhole(text, kMaxCellText).toUtf8().constData(), format);
    }

    void cell(lxw_row_t row, lxw_col_t col, const PreparedColumn& column, const PreparedCell& cell, lxw_format* format) {
        if (column.kind == ColumnKind::Number && cell.hasValue && std::isfinite(cell.value)) {
            worksheet_write_number(sheet_, row, col, cell.value, format);
        } else if (column.kind == ColumnKind::Date && cell.hasValue && cell.value >= kFirstSpreadsheetDay) {
            lxw_datetime date = excelDate(cell.value);
            worksheet_write_datetime(sheet_, row, col, &date, format);
        } else {
            // Texts, what did not read as a value, infinities and dates before any a
            // spreadsheet can show.
            string(row, col, cell.text, formats_.text);
        }
    }

    lxw_worksheet* sheet_;
    Formats& formats_;
};

}  // namespace

QString xlsxSheetName(const QString& caption, QStringList& taken) {
    // Besides the characters a sheet name may not hold, control characters: the workbook's XML
    // cannot carry them.
    static const QRegularExpression forbidden(QStringLiteral(R"([\[\]:*?/\\]|\p{Cc}|\p{Cs})"));
    QString base = QString(caption).replace(forbidden, QStringLiteral(" ")).simplified();
    while (base.startsWith(QLatin1Char('\''))) base.remove(0, 1);
    if (base.isEmpty()) base = QStringLiteral("Hoja %1").arg(taken.size() + 1);
    QString name = leftWhole(base, kMaxSheetName).trimmed();
    for (int n = 2; taken.contains(name, Qt::CaseInsensitive); ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        name = leftWhole(base, kMaxSheetName - suffix.size()).trimmed() + suffix;
    }
    while (name.endsWith(QLatin1Char('\''))) name.chop(1);
    taken << name;
    return name;
}

bool exportToXlsx(const PreparedReport& report, const QString& path, const XlsxExportSettings& settings, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = QStringLiteral("No se puede escribir %1: %2").arg(path, why);
        return false;
    };
    if (report.tables().empty()) return fail(QStringLiteral("el informe no tiene filas que exportar"));
    if (const QString why = exportTargetRefusal(path); !why.isEmpty()) return fail(why);

    // The workbook is written beside the target under a temporary name, then put in its place.
    const QFileInfo target(path);
    QTemporaryFile part(target.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(target.fileName())));
    if (!part.open()) return fail(part.errorString());
    part.close();
    const QByteArray partName = QFile::encodeName(part.fileName());

    lxw_workbook* book = workbook_new(partName.constData());
    if (book == nullptr) return fail(QStringLiteral("no se pudo crear el libro"));
    const QByteArray title = settings.title.toUtf8(), author = settings.author.toUtf8();
    lxw_doc_properties properties{};
    properties.title = const_cast<char*>(title.constData());
    properties.author = const_cast<char*>(author.constData());
    workbook_set_properties(book, &properties);

    Formats formats(book);
    QStringList taken;
    for (const PreparedTable& table : report.tables()) {
        const PreparedGroup empty{table.name, {}, {}};
        const bool noGroups = table.groups.empty();
        for (const PreparedGroup& group : noGroups ? std::vector<PreparedGroup>{empty} : table.groups) {
            const QByteArray name = xlsxSheetName(group.caption.isEmpty() ? table.name : group.caption, taken).toUtf8();
            lxw_worksheet* sheet = workbook_add_worksheet(book, name.constData());
            if (sheet == nullptr) {
                workbook_close(book);
                return fail(QStringLiteral("no se pudo crear la hoja %1").arg(QString::fromUtf8(name)));
            }
            Sheet(sheet, formats).write(settings.title, table, group);
        }
    }
    const lxw_error closed = workbook_close(book);
    if (closed != LXW_NO_ERROR) return fail(QString::fromUtf8(lxw_strerror(closed)));
    // The temporary file was made private; the workbook gets the permissions of a new file.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(partName.constData(), 0666 & ~mask);
    if (std::rename(partName.constData(), QFile::encodeName(path).constData()) != 0)
        return fail(QStringLiteral("no se pudo reemplazar el archivo"));
    part.setAutoRemove(false);
    return true;
}
