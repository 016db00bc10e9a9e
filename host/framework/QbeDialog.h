// The criteria dialog of the query-by-example button: one line per field (its display label,
// an operator, a value and, for "entre", an upper bound). Accepting checks the criteria by
// building the condition; a refused criterion is reported and the dialog stays open. Shown
// modally by TQSDBQbe::Click; the test suite drives it through the same accessors.
#pragma once

#include "host/framework/QbeCondition.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QLineEdit;
class QTableWidget;

class QbeDialog : public QDialog {
    Q_OBJECT
public:
    // build turns the stated criteria into the condition (raising for a refused criterion).
    QbeDialog(const QVector<QbeField>& fields, const QVector<QbeCriterion>& initial, const QString& dateHint,
              std::function<QbeCondition(const QVector<QbeCriterion>&)> build, QWidget* parent = nullptr);

    int FieldCount() const;
    QString FieldLabel(int row) const;
    // States (or, with an empty value, clears) the criterion of a field's line.
    void SetCriterion(int row, QbeOperator op, const QString& value, const QString& valueTo = {});
    // Empties every line.
    void Limpiar();

    // The criteria of the lines that have a value, in field order.
    QVector<QbeCriterion> Criterios() const;
    // The condition built when the dialog was accepted.
    const QbeCondition& Condicion() const { return condition_; }

    void accept() override;

private:
    struct Line {
        QComboBox* op;
        QLineEdit* value;
        QLineEdit* valueTo;
    };
    QVector<QbeField> fields_;
    QVector<Line> lines_;
    QTableWidget* table_;
    std::function<QbeCondition(const QVector<QbeCriterion>&)> build_;
    QbeCondition condition_;
};
