// Building the condition of a query by example: from criteria stated on a dataset's fields
// (field, operator, value text) to a condition text joined to the dataset's base query and the
// bound parameters that carry the values. The condition text is written only from the fixed
// operators and the column names the base query itself names; every value the user typed
// travels as a parameter (:QBE1, :QBE2, ...), never as SQL. Used by TQSDBQbe's criteria dialog
// and by the host's batch mode.
#pragma once

#include "platform/data/wire/Packet.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

enum class QbeOperator { Equal, NotEqual, Less, Greater, Between, BeginsWith, InList };

// Every operator, in the order the criteria dialog offers them.
const QVector<QbeOperator>& qbeOperators();
// The dialog's caption of an operator ("igual a", "diferente de", ...).
QString qbeOperatorCaption(QbeOperator op);
// Reads an operator written by a program or the batch command line: "=", "<>", "<", ">",
// "between", "begins", "in" (letter case ignored); nullopt for anything else.
std::optional<QbeOperator> qbeOperatorFromText(const QString& text);

// A field the user may state a criterion on.
struct QbeField {
    QString name;     // field name in the dataset
    QString column;   // the column expression of the base query (e.g. "a.cod_empl")
    QString label;    // display label, shown in the dialog
    TFieldType type = TFieldType::ftString;
};

// One criterion. value holds the text as typed; for Between, valueTo the upper bound; for
// InList, value holds comma text ("1,2,3" or "\"a b\",c").
struct QbeCriterion {
    QString field;  // a QbeField::name, letter case ignored
    QbeOperator op = QbeOperator::Equal;
    QString value;
    QString valueTo;

    bool operator==(const QbeCriterion&) const = default;
};

// A criterion in the form a program writes it and qbeCriterionFromText reads back: "FIELD OP
// VALUE", "FIELD between LOW HIGH" (what a saved report keeps of its selection). A value that
// would not come back as it is (empty, blanks at an end, a blank in a bound, an opening double
// quote) is written in double quotes with its quotes doubled: "ape_empl between "DE LA" GOMEZ";
// the comma text of "in" is written as it is, since it quotes its own items.
QString qbeCriterionText(const QbeCriterion& criterion);
// Reads that form back; nullopt with a message when malformed (the host's batch filters, the
// criteria a saved report keeps).
std::optional<QbeCriterion> qbeCriterionFromText(const QString& text, QString& error);

struct QbeOptions {
    bool baseHasWhere = false;  // the base query already has WHERE: criteria start with " AND "
    bool upperCase = false;     // text criteria compare UPPER(column) with the upper-cased value
    QString dateFormat = QStringLiteral("dd/MM/yyyy");  // how date values are typed (Qt format)
};

struct QbeCondition {
    QString text;                  // "" when there are no criteria, else " WHERE ..." / " AND ..."
    QVector<ParamValue> params;    // QBE1, QBE2, ... in order of appearance
};

// Builds the condition. Raises Exception with a message naming the field's label when a field
// is not among fields, a value is empty or does not read as the field's type, or a list is
// empty.
QbeCondition buildQbeCondition(const QVector<QbeField>& fields, const QVector<QbeCriterion>& criteria,
                               const QbeOptions& options);

// Maps each field name of a query's select list (lower case) to its column expression:
// "a.cod_empl" for "a.cod_empl", "x.y" for "x.y AS name" under "name". Only the first SELECT's
// list up to its FROM is read; "*" and expressions that are not plain (qualified) column names
// are left out, so the caller falls back to the field name itself.
QHash<QString, QString> selectListColumns(const QString& sql);
