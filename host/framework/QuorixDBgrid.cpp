// The read-only data grid (see QuorixDBgrid.h). Rows are painted by a delegate that picks the
// background from the row's parity and from the dataset's current record; the view's own
// selection is not used, so the focused row is always the dataset's cursor.
#include "host/framework/QuorixDBgrid.h"

#include "host/framework/Application.h"
#include "platform/data/DataSetModel.h"
#include "platform/data/DataSource.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPalette>
#include <QStyle>
#include <QStyledItemDelegate>

namespace {
constexpr int kMaxColumnChars = 40;  // widest default column, in average characters
constexpr int kNumberChars = 12;     // default width of a column without a text size
constexpr int kMeasuredRows = 500;   // rows whose texts size a column; the rest are alike

class RowColourDelegate : public QStyledItemDelegate {
public:
    RowColourDelegate(TQuorixDBgrid* grid, DataSetModel* model)
        : QStyledItemDelegate(grid), grid_(grid), model_(model) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->state &= ~QStyle::State_Selected;
        option->state &= ~QStyle::State_HasFocus;
        if (index.row() == model_->CurrentRow()) {
            option->backgroundBrush = grid_->ColorFoco;
            option->palette.setColor(QPalette::Text, grid_->palette().color(QPalette::HighlightedText));
        } else {
            option->backgroundBrush = index.row() % 2 == 0 ? grid_->ColorFilaA : grid_->ColorFilaB;
        }
    }

private:
    TQuorixDBgrid* grid_;
    DataSetModel* model_;
};
}  // namespace

class TQuorixDBgrid::Private {
public:
    DataSetModel* model = nullptr;
};

TQuorixDBgrid::TQuorixDBgrid(QWidget* parent) : QTableView(parent), d_(new Private) {
    ColorFilaB = QApplication::palette().color(QPalette::ToolTipBase);
    ColorFoco = QApplication::palette().color(QPalette::Highlight);
    d_->model = new DataSetModel(this);
    setModel(d_->model);
    setItemDelegate(new RowColourDelegate(this, d_->model));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setTabKeyNavigation(true);
    setWordWrap(false);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    verticalHeader()->setFixedWidth(12);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionsMovable(false);
    // Columns take the width of their texts (see fittingWidth); the last one fills what is left.
    horizontalHeader()->setStretchLastSection(true);

    // The view follows the cursor; a row the user moves to moves the cursor (AfterScroll and
    // whatever the module hangs on it run through the dispatcher).
    connect(d_->model, &DataSetModel::CurrentRowChanged, this, [this](int row) {
        if (row >= 0 && currentIndex().row() != row)
            setCurrentIndex(d_->model->index(row, qMax(currentIndex().column(), 0)));
        viewport()->update();
    });
    connect(d_->model, &QAbstractItemModel::modelReset, this, [this] {
        for (int column = 0; column < d_->model->columnCount(); ++column) setColumnWidth(column, fittingWidth(column));
        const int row = d_->model->CurrentRow();
        if (row >= 0) setCurrentIndex(d_->model->index(row, 0));
    });
    OnEvent(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid()) d_->model->MoveToRow(current.row());
            });
}

TQuorixDBgrid::~TQuorixDBgrid() { delete d_; }

int TQuorixDBgrid::fittingWidth(int column) const {
    const QFontMetrics metrics = fontMetrics();
    const TField* field = d_->model->FieldAt(column);
    const int header = metrics.horizontalAdvance(field ? field->DisplayName() : QString()) + 12;
    const int rows = qMin(d_->model->rowCount(), kMeasuredRows);
    int content = 0;
    if (rows == 0) {
        // No rows yet: a width from the field's declared size.
        const int chars = field && field->Size > 0 ? qMin(field->Size, kMaxColumnChars) : kNumberChars;
        content = metrics.averageCharWidth() * chars;
    }
    // Fixed-width texts come padded with blanks; the padding is not content.
    for (int row = 0; row < rows; ++row)
        content = qMax(content, metrics.horizontalAdvance(d_->model->index(row, column).data().toString().trimmed()));
    const int cellMargins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 4;
    return qMin(qMax(header, content + cellMargins), qMax(width() - verticalHeader()->width() - 4, header));
}

void TQuorixDBgrid::SetDataSource(TDataSource* source) { d_->model->SetDataSource(source); }

TDataSource* TQuorixDBgrid::DataSource() const { return d_->model->DataSource(); }

void TQuorixDBgrid::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) Q_EMIT DblClick();
}
