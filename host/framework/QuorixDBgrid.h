// The read-only data grid: shows the displayed fields of a data source's dataset, headed by
// their display labels, paints rows in alternating colours and the focused row in its own
// colour, sizes its columns to their texts, and keeps its current row in step with the
// dataset's cursor both ways. Used by the base report form (DBGFrm) and the lookup dialog.
#pragma once

#include <QColor>
#include <QTableView>

class TDataSource;
class DataSetModel;

class TQuorixDBgrid : public QTableView {
    Q_OBJECT
public:
    explicit TQuorixDBgrid(QWidget* parent = nullptr);
    ~TQuorixDBgrid() override;

    // The data source whose dataset the grid shows; null shows nothing. Not owned.
    void SetDataSource(TDataSource* source);
    TDataSource* DataSource() const;

    QColor ColorFilaA = Qt::white;  // even rows (0, 2, ...)
    QColor ColorFilaB;              // odd rows; default: the system's tooltip background
    QColor ColorFoco;               // the dataset's current row; default: the system's highlight

Q_SIGNALS:
    // A double-click anywhere on the grid's cells area, also when it holds no rows.
    void DblClick();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // The width that shows a column's header and its texts whole, at most the grid's width.
    int fittingWidth(int column) const;
    class Private;
    Private* d_;
};
