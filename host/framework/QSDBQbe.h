// The query-by-example button: bound to a client dataset whose command text is a base query,
// it lets the user state criteria on the dataset's fields in a dialog and reopens the dataset
// with the base query followed by the condition built from them (values always as bound
// parameters). Used by the base report form (DBQbe1, on the employee grid) and by the lookup
// dialog.
#pragma once

#include "host/framework/QbeCondition.h"

#include <QPointer>
#include <QPushButton>

class TClientDataSet;

class TQSDBQbe : public QPushButton {
    Q_OBJECT
public:
    explicit TQSDBQbe(QWidget* parent = nullptr);

    // Binds the dataset whose query the button builds and opens (not owned).
    void SetDataset(TClientDataSet* dataset);
    TClientDataSet* Dataset() const;

    int Tag = 0;              // 1: the base query already has a WHERE clause; 0: it has none
    QString FormatoFecha = QStringLiteral("dd/MM/yyyy");  // how the user types dates
                                                           // (d, dd, M, MM, yy, yyyy)
    bool PermiteFiltro = true;  // the dialog keeps the last criteria, so the user refines them
    bool Refrescar = true;      // false: Qquery keeps the open dataset when condition and values
                                // are those it was opened with
    bool SQLUpperCase = false;  // text criteria ignore letter case (UPPER on both sides)
    bool FormatearFechas = false;  // date values are read with FormatoFecha (else yyyy-MM-dd)
    // The company key of the dataset ("cod_empr" on the base report form; empty: none). It is
    // kept out of the dialog, and every query built from criteria holds the current company
    // (Application()->Tag), since the rows of another company are not the user's to report on.
    QString CampoEmpresa;

    // Takes the dataset's current command text as the base query and reads its select list.
    // pBoAbrir true also opens the dataset with the base query at once.
    void Inicializar(bool pBoAbrir);

    // (Re)opens the dataset with the base query followed by condition, which is program text;
    // values go in params (named in the condition as :name). An empty condition runs the base
    // query unchanged. Afterwards the dataset is open.
    void Qquery(const QString& condition, const QVector<ParamValue>& params = {});

    // The button's interaction (also what a press of the button runs, through the dispatcher):
    // the criteria dialog; on acceptance the query runs with the criteria stated (none: the
    // base query unchanged but for the company key's criterion). A dataset that is closed and has no fields yet is first opened
    // with an always-false condition to learn them.
    void Click();

    // Builds the condition from criteria with the same checks as the dialog and runs Qquery
    // with it; for the host's batch mode and for programs (criteria may also name the company
    // key).
    void QqueryCriteria(const QVector<QbeCriterion>& criteria);

    // The fields the dialog offers: the dataset's displayed data fields that the base query
    // names in its select list (all of them for "select *"), by display label, without the
    // company key.
    QVector<QbeField> CamposConsulta() const;

    // The criteria of the last accepted dialog (kept when PermiteFiltro).
    const QVector<QbeCriterion>& UltimosCriterios() const { return last_; }

private:
    QbeOptions options() const;
    TClientDataSet& requireDataset() const;
    void learnFields();  // a closed dataset without fields is opened empty to learn them
    QVector<QbeField> queriedFields(bool withCompanyKey) const;
    // The condition of criteria, with the current company's criterion first when CampoEmpresa
    // names a queried field.
    QbeCondition condition(const QVector<QbeCriterion>& criteria) const;
    QPointer<TClientDataSet> dataset_;
    QString baseSql_;
    QHash<QString, QString> columns_;
    QVector<QbeCriterion> last_;
    QString lastCondition_;
    QVector<ParamValue> lastParams_;
};
