// The query-by-example button (see QSDBQbe.h).
#include "host/framework/QSDBQbe.h"

#include "host/framework/Application.h"
#include "host/framework/QbeDialog.h"
#include "platform/data/ClientDataSet.h"
#include "platform/rtl/Exception.h"

#include <algorithm>

namespace {
// Reopens a client dataset with its base query plus a condition made from the user's criteria.
// SetDataset and Inicializar capture the base text and its select list, learnFields makes sure the
// dataset has fields to offer, condition turns criteria into SQL text with parameters, and Qquery
// runs the result. The dialog path and QqueryCriteria meet in condition and Qquery. The last
// condition and parameters are remembered so that an identical query can be skipped when Refrescar
// is false.
bool sameParams(const QVector<ParamValue>& a, const QVector<ParamValue>& b) {
    if (a.size() != b.size()) return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].type != b[i].type || a[i].value.vt() != b[i].value.vt() ||
            a[i].value != b[i].value)
            return false;
    return true;
}
}  // namespace

TQSDBQbe::TQSDBQbe(QWidget* parent) : QPushButton(QStringLiteral("Query"), parent) {
    setToolTip(QStringLiteral("Consulta por ejemplo"));
    OnEvent(this, &QPushButton::clicked, [this] { Click(); });
}

void TQSDBQbe::SetDataset(TClientDataSet* dataset) {
    dataset_ = dataset;
    last_.clear();
    Inicializar(false);
}

TClientDataSet* TQSDBQbe::Dataset() const { return dataset_; }

void TQSDBQbe::Inicializar(bool pBoAbrir) {
    // Qquery writes the base plus its condition into the same command text, so calling this after
    // a query makes that condition part of the new base.
    baseSql_ = dataset_ ? dataset_->CommandText() : QString();
    columns_ = selectListColumns(baseSql_);
    lastCondition_.clear();
    lastParams_.clear();
    if (pBoAbrir) Qquery({});
}

QbeOptions TQSDBQbe::options() const {
    return {.baseHasWhere = Tag == 1,
            .upperCase = SQLUpperCase,
            .dateFormat = FormatearFechas ? FormatoFecha : QStringLiteral("yyyy-mm-dd")};
}

TClientDataSet& TQSDBQbe::requireDataset() const {
    if (!dataset_) throw Exception(QStringLiteral("No hay un conjunto de datos asignado a la consulta"));
    return *dataset_;
}

void TQSDBQbe::learnFields() {
    // The condition is true for no row, so the open brings field definitions but no data. It goes
    // through Qquery and leaves the dataset open and empty if the user then cancels the dialog.
    if (requireDataset().FieldCount() == 0)
        Qquery(Tag == 1 ? QStringLiteral(" AND 1=0") : QStringLiteral(" WHERE 1=0"));
}

void TQSDBQbe::Qquery(const QString& condition, const QVector<ParamValue>& params) {
    requireDataset();
    if (!condition.isEmpty() && baseSql_.trimmed().isEmpty())
        throw Exception(QStringLiteral("La consulta de %1 no admite condiciones").arg(dataset_->Name()));
    // A closed dataset is opened even when the condition is unchanged.
    if (!Refrescar && dataset_->Active() && condition == lastCondition_ && sameParams(params, lastParams_)) return;

    dataset_->Close();
    dataset_->SetCommandText(baseSql_ + condition);
    for (const ParamValue& p : params) {
        TParam& param = dataset_->Params.ParamByName(p.name);
        param.DataType = p.type;
        param.Value = p.value;
    }
    lastCondition_ = condition;
    lastParams_ = params;
    dataset_->Open();
}

QVector<QbeField> TQSDBQbe::queriedFields(bool withCompanyKey) const {
    QVector<QbeField> fields;
    if (!dataset_) return fields;
    for (const TField* field : dataset_->Fields()) {
        if (!field->Visible || field->Calculated()) continue;
        if (!withCompanyKey && !CampoEmpresa.isEmpty() && field->FieldName.compare(CampoEmpresa, Qt::CaseInsensitive) == 0)
            continue;
        const QString key = field->FieldName.toLower();
        // An empty map means the select list gave no plain columns, as with "select *", and then
        // no field is left out for lack of an entry.
        if (!columns_.isEmpty() && !columns_.contains(key)) continue;
        // The condition needs the real column, not the result name: for "select e.cod_empl codigo"
        // the field codigo is queried as e.cod_empl.
        fields.append({field->FieldName, columns_.value(key, field->FieldName), field->DisplayName(), field->DataType});
    }
    return fields;
}

QVector<QbeField> TQSDBQbe::CamposConsulta() const { return queriedFields(false); }

QbeCondition TQSDBQbe::condition(const QVector<QbeCriterion>& criteria) const {
    // The company key is included here, unlike in the dialog's list, because the builder refuses
    // criteria on fields it is not given.
    const QVector<QbeField> fields = queriedFields(true);
    QVector<QbeCriterion> all;
    const bool companyQueried = std::any_of(fields.begin(), fields.end(), [this](const QbeField& f) {
        return !CampoEmpresa.isEmpty() && f.name.compare(CampoEmpresa, Qt::CaseInsensitive) == 0;
    });
    // Placed first, the company takes parameter QBE1 and the caller's criteria start at QBE2.
    if (companyQueried) all.append({CampoEmpresa, QbeOperator::Equal, QString::number(Application()->Tag), {}});
    all += criteria;
    return buildQbeCondition(fields, all, options());
}

void TQSDBQbe::Click() {
    learnFields();

    QbeDialog dialog(CamposConsulta(), PermiteFiltro ? last_ : QVector<QbeCriterion>{}, options().dateFormat,
                     [this](const QVector<QbeCriterion>& criteria) { return condition(criteria); }, window());
    if (dialog.exec() != QDialog::Accepted) return;
    last_ = dialog.Criterios();
    Qquery(dialog.Condicion().text, dialog.Condicion().params);
}

void TQSDBQbe::QqueryCriteria(const QVector<QbeCriterion>& criteria) {
    learnFields();
    const QbeCondition built = condition(criteria);
    // Stored only after the condition was built, so criteria that throw do not replace the
    // previous ones.
    last_ = criteria;
    Qquery(built.text, built.params);
}
