// The criteria dialog of the query-by-example button (see QbeDialog.h).
#include "host/framework/QbeDialog.h"

#include "host/framework/Application.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// Shows one table row per field and turns what is typed there into criteria and then a condition.
// The constructor builds the editors and loads the initial criteria through SetCriterion, which
// Limpiar also uses to reset the rows. On accept, Criterios reads the editors back and build_
// makes the condition that Condicion returns. Row numbers index fields_, lines_ and the table
// alike, so the three must stay in the same order and length.
enum Column { kLabel, kOperator, kValue, kValueTo, kColumns };

bool isDateField(const QbeField& f) { return f.type == TFieldType::ftDate || f.type == TFieldType::ftDateTime; }
}  // namespace

QbeDialog::QbeDialog(const QVector<QbeField>& fields, const QVector<QbeCriterion>& initial, const QString& dateHint,
                     std::function<QbeCondition(const QVector<QbeCriterion>&)> build, QWidget* parent)
    : QDialog(parent), fields_(fields), table_(new QTableWidget(int(fields.size()), kColumns, this)),
      build_(std::move(build)) {
    setWindowTitle(QStringLiteral("Consulta por ejemplo"));
    table_->setHorizontalHeaderLabels(
        {QStringLiteral("Campo"), QStringLiteral("Operador"), QStringLiteral("Valor"), QStringLiteral("Hasta")});
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(kLabel, QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(kValue, QHeaderView::Stretch);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    // The date format as a Spanish speaker reads it: "dd/mm/aaaa".
    const QString hint = dateHint.toLower().replace(QLatin1Char('y'), QLatin1Char('a'));

    for (int row = 0; row < fields_.size(); ++row) {
        const QbeField& field = fields_.at(row);
        auto* label = new QTableWidgetItem(field.label);
        label->setFlags(Qt::ItemIsEnabled);
        table_->setItem(row, kLabel, label);
        Line line{new QComboBox(table_), new QLineEdit(table_), new QLineEdit(table_)};
        // The operator travels as item data, so reading it back does not depend on its position in
        // the list.
        for (QbeOperator op : qbeOperators()) line.op->addItem(qbeOperatorCaption(op), int(op));
        if (isDateField(field)) {
            line.value->setPlaceholderText(hint);
            line.valueTo->setPlaceholderText(hint);
        }
        // The combo was filled before the connection below exists, so its first selection signals
        // nothing and the starting state is set here.
        line.valueTo->setEnabled(false);
        connect(line.op, &QComboBox::currentIndexChanged, line.valueTo, [line] {
            line.valueTo->setEnabled(QbeOperator(line.op->currentData().toInt()) == QbeOperator::Between);
        });
        table_->setCellWidget(row, kOperator, line.op);
        table_->setCellWidget(row, kValue, line.value);
        table_->setCellWidget(row, kValueTo, line.valueTo);
        lines_.append(line);
    }
    // Criteria for a field not in fields_ are dropped without a message. With two on the same
    // field the later one overwrites the earlier, as a row holds just one.
    for (const QbeCriterion& c : initial)
        for (int row = 0; row < fields_.size(); ++row)
            if (fields_.at(row).name.compare(c.field, Qt::CaseInsensitive) == 0) SetCriterion(row, c.op, c.value, c.valueTo);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Aceptar"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    QPushButton* clear = buttons->addButton(QStringLiteral("Limpiar"), QDialogButtonBox::ResetRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QbeDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(clear, &QPushButton::clicked, this, &QbeDialog::Limpiar);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Criterios de la consulta:"), this));
    layout->addWidget(table_);
    layout->addWidget(buttons);
    resize(620, 420);
}

int QbeDialog::FieldCount() const { return int(fields_.size()); }

QString QbeDialog::FieldLabel(int row) const { return fields_.at(row).label; }

void QbeDialog::SetCriterion(int row, QbeOperator op, const QString& value, const QString& valueTo) {
    const Line& line = lines_.at(row);
    // A change of index also fires the handler that enables or disables the upper bound, so that
    // needs no step here.
    line.op->setCurrentIndex(line.op->findData(int(op)));
    line.value->setText(value);
    line.valueTo->setText(valueTo);
}

void QbeDialog::Limpiar() {
    for (int row = 0; row < lines_.size(); ++row) SetCriterion(row, QbeOperator::Equal, {});
}

QVector<QbeCriterion> QbeDialog::Criterios() const {
    QVector<QbeCriterion> criteria;
    for (int row = 0; row < lines_.size(); ++row) {
        const Line& line = lines_.at(row);
        const QbeOperator op = QbeOperator(line.op->currentData().toInt());
        // A bound typed under Between stays in its disabled editor after the operator changes, so
        // it is read for Between alone.
        const QString valueTo = op == QbeOperator::Between ? line.valueTo->text() : QString();
        // Blanks count as no value. A Between row with only its upper bound, say "" and "20", is
        // still passed on, so that build_ judges the half-filled range instead of the row
        // vanishing.
        if (line.value->text().trimmed().isEmpty() && valueTo.trimmed().isEmpty()) continue;
        criteria.append({fields_.at(row).name, op, line.value->text(), valueTo});
    }
    return criteria;
}

void QbeDialog::accept() {
    // A refused criterion is reported and the user corrects it in the open dialog.
    if (Application()->Dispatch([this] { condition_ = build_(Criterios()); })) QDialog::accept();
}
