// The preview's window on what stands behind one printed row (see PreviewTraceDialog.h).
#include "platform/report/PreviewTraceDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// "ASIG.BASICA 4.407.000,00 · CESANTIAS 546.984,00 · ...", the empty figures left out.
QString figuresLine(const TraceFigures& figures) {
    // A figure with an empty text drops out together with its title: the pairs A "1", B "" and C
    // "3" give "A 1 · C 3", and no figures at all give an empty line.
    QStringList parts;
    for (const auto& [title, text] : figures)
        if (!text.isEmpty()) parts << title + QStringLiteral(" ") + text;
    return parts.join(QStringLiteral(" · "));
}

}  // namespace

// Whatever the window shows is copied into its widgets here, and neither the report nor the entry
// is kept, so the open window does not depend on them afterwards.
PreviewTraceDialog::PreviewTraceDialog(const PreparedReport& report, const TraceEntry& entry, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Bases de la fila"));
    // The caption is marked up for its bold type, so its own text is escaped first: a "<" in a
    // name prints as a character.
    auto* caption = new QLabel(QStringLiteral("<b>%1</b>").arg(entry.caption.toHtmlEscaped()), this);
    auto* figures = new QLabel(QStringLiteral("Cifras impresas: ") + figuresLine(entry.figures), this);
    figures->setTextFormat(Qt::PlainText);  // the figures and notes come from the data or the file
    figures->setWordWrap(true);
    figures->setTextInteractionFlags(Qt::TextSelectableByMouse);

    table_ = new QTableWidget(this);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->hide();
    table_->setAlternatingRowColors(true);
    // Without a trace table, or with one that has no group, the grid stays at zero rows and
    // columns; the caption, figures and notes still show.
    if (const PreparedTable* lines = report.traceTable(); lines != nullptr && !lines->groups.empty()) {
        const auto& rows = lines->groups.front().rows;
        // The columns that name the row repeat the caption: left out.
        const int skip = std::clamp(report.trace().keyColumns, 0, int(lines->columns.size()));
        table_->setColumnCount(int(lines->columns.size()) - skip);
        QStringList titles;
        for (size_t c = size_t(skip); c < lines->columns.size(); ++c) titles << lines->columns[c].title;
        table_->setHorizontalHeaderLabels(titles);
        // With 10 rows, a first line of 8 and a count of 5, first is 8 and last is 10, so two
        // lines show. Clamping first before last matters: it is the lower bound of the next clamp
        // and must not exceed the row count. A negative count gives no lines.
        const int first = std::clamp(entry.firstLine, 0, int(rows.size()));
        // In 64 bits: a file's first line and count may each be near the largest int.
        const int last = int(std::clamp(qint64(entry.firstLine) + entry.lineCount, qint64(first), qint64(rows.size())));
        table_->setRowCount(last - first);
        for (int r = first; r < last; ++r) {
            const auto& cells = rows[size_t(r)];
            // A row may hold fewer or more cells than there are columns. The second test drops the
            // surplus and also keeps the lookup in lines->columns within range; a short row leaves
            // grid places without an item.
            for (int c = skip; c < int(cells.size()) && c - skip < table_->columnCount(); ++c) {
                auto* item = new QTableWidgetItem(cells[size_t(c)].text);
                if (lines->columns[size_t(c)].kind == ColumnKind::Number)
                    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                table_->setItem(r - first, c - skip, item);
            }
        }
    }
    // Measured after the rows are in, since the widths come from the contents; the window width
    // below is summed from them.
    table_->resizeColumnsToContents();
    table_->horizontalHeader()->setStretchLastSection(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addWidget(figures);
    layout->addWidget(table_, 1);
    for (const QString& note : entry.notes) {
        auto* label = new QLabel(note, this);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label);
    }
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Cerrar"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    int width = 40;
    for (int c = 0; c < table_->columnCount(); ++c) width += table_->columnWidth(c);
    // Columns of 450 in total ask for 490 and get the minimum, 520. Ten lines and two notes ask
    // for 180 + 240 + 44 = 464 in height; fifty lines stop at 560 and the grid scrolls.
    resize(std::clamp(width, 520, 900), std::clamp(180 + table_->rowCount() * 24 + int(entry.notes.size()) * 22, 300, 560));
}

QList<QStringList> PreviewTraceDialog::lines() const {
    QList<QStringList> result;
    for (int r = 0; r < table_->rowCount(); ++r) {
        QStringList cells;
        // A place without an item reads as an empty text, so the lists have one entry per grid
        // column even for short rows.
        for (int c = 0; c < table_->columnCount(); ++c) cells << (table_->item(r, c) ? table_->item(r, c)->text() : QString());
        result << cells;
    }
    return result;
}
