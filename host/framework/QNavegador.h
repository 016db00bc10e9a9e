// The navigator: first, prior, next and last buttons that move a data source's dataset,
// enabled according to where the cursor stands. Used by the lookup dialog.
#pragma once

#include <QPointer>
#include <QWidget>

class QToolButton;
class TDataSource;

class TQNavegador : public QWidget {
    Q_OBJECT
public:
    explicit TQNavegador(QWidget* parent = nullptr);

    void SetDataSource(TDataSource* source);  // not owned
    TDataSource* DataSource() const;
    void SetFlat(bool flat);

    QToolButton* BtnFirst;
    QToolButton* BtnPrior;
    QToolButton* BtnNext;
    QToolButton* BtnLast;

private:
    void actualizar();
    QPointer<TDataSource> source_;
};
