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
#include <QStyledItemDelegate>

namespace {
constexpr int kMaxColumnChars = 40;  // widest default column, in average characters
constexpr int kNumberChars = 12;     // default width of a column without a text size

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

    // The view follows the cursor; a row the user moves to moves the cursor (AfterScroll and
    // whatever the module hangs on it run through the dispatcher).
    connect(d_->model, &DataSetModel::CurrentRowChanged, this, [this](int row) {
        if (row >= 0 && currentIndex().row() != row)
            setCurrentIndex(d_->model->index(row, qMax(currentIndex().column(), 0)));
        viewport()->update();
    });
    connect(d_->model, &QAbstractItemModel::modelReset, this, [this] {
        for (int column = 0; column < d_->model->columnCount(); ++column) {
            const TField* field = d_->model->FieldAt(column);
            const int chars = field && field->Size > 0 ? qMin(field->Size, kMaxColumnChars) : kNumberChars;
            const int header = fontMetrics().horizontalAdvance(field ? field->DisplayName() : QString()) + 12;
            setColumnWidth(column, qMax(header, fontMetrics().averageCharWidth() * chars + 8));
        }
        const int row = d_->model->CurrentRow();
        if (row >= 0) setCurrentIndex(d_->model->index(row, 0));
    });
    OnEvent(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid()) d_->model->MoveToRow(current.row());
            });
}

TQuorixDBgrid::~TQuorixDBgrid() { delete d_; }

void TQuorixDBgrid::SetDataSource(TDataSource* source) { d_->model->SetDataSource(source); }

TDataSource* TQuorixDBgrid::DataSource() const { return d_->model->DataSource(); }

void TQuorixDBgrid::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) Q_EMIT DblClick();
}
