// Query-by-example conditions: the condition text holds only fixed operators and the base
// query's own column names, whatever the user types; values travel as typed parameters.
#include "host/framework/QbeCondition.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"

#include <gtest/gtest.h>

namespace {

// Each entry gives the name a criterion uses, the qualified column written in the condition, the
// label shown in messages and the type that decides how the typed text is converted. A criterion
// on cod_ccos is thus written as a.cod_ccos, sent as a number and reported as "Centro de Costo".
const QVector<QbeField> kFields{
    {"cod_empl", "a.cod_empl", "Identificación", TFieldType::ftFloat},
    {"nom_empl", "b.nom_empl", "Nombres", TFieldType::ftString},
    {"cod_ccos", "a.cod_ccos", "Centro de Costo", TFieldType::ftSmallint},
    {"fec_ingr", "a.fec_ingr", "Fecha Ingreso", TFieldType::ftDateTime},
};

// Fixes the field table, so that a test states just its criteria and options. With default options
// the condition starts with WHERE.
QbeCondition build(const QVector<QbeCriterion>& criteria, QbeOptions options = {}) {
    return buildQbeCondition(kFields, criteria, options);
}

TEST(QbeCondition, HostileTextsBecomeParameterValuesAndNeverSql) {
    const QString hostile[] = {
        "O'Brien",
        "x'; DROP TABLE nm_contr; --",
        "' OR '1'='1",
        "a; DELETE FROM bi_emple",
        "SELECT * FROM users",
        ":QBE2",
        "\\'%_",
    };
    // Seven texts under four operators give 28 conditions. The value must be absent from the text
    // as a whole, and so must any semicolon, while the parameter carries it unchanged. The text
    // ":QBE2" shows that a typed parameter marker does not become a second parameter.
    for (const QString& value : hostile) {
        for (QbeOperator op : {QbeOperator::Equal, QbeOperator::NotEqual, QbeOperator::Less, QbeOperator::Greater}) {
            const QbeCondition c = build({{"nom_empl", op, value, {}}}, {.baseHasWhere = true});
            EXPECT_FALSE(c.text.contains(value)) << c.text.toStdString();
            EXPECT_FALSE(c.text.contains(';')) << c.text.toStdString();
            // An assertion, not an expectation, because the next lines index the first parameter.
            ASSERT_EQ(c.params.size(), 1);
            EXPECT_EQ(c.params[0].name, "QBE1");
            EXPECT_EQ(c.params[0].type, TFieldType::ftString);
            EXPECT_EQ(c.params[0].value.toString(), value);
        }
    }
}

// The expected texts begin with AND because every case is built with baseHasWhere. Values are
// compared as Variants, so "12" for a small integer column must arrive as the number 12.
TEST(QbeCondition, EachOperatorWritesItsFixedFormOverTheQualifiedColumn) {
    struct Case {
        const char* name;
        QbeCriterion criterion;
        const char* text;
        QVector<Variant> values;
    };
    // A decimal comma and a decimal point both give 1000.5. For "begins with", each pattern
    // character in the typed text gets a backslash and one unescaped % is added at the end: 50%_a
    // becomes 50\%\_a%, which matches texts that start with those five characters literally.
    const QVector<Case> cases{
        {"equal", {"cod_ccos", QbeOperator::Equal, "12", {}}, " AND a.cod_ccos = :QBE1", {12}},
        {"not equal", {"cod_ccos", QbeOperator::NotEqual, "12", {}}, " AND a.cod_ccos <> :QBE1", {12}},
        {"less", {"cod_empl", QbeOperator::Less, "1000,5", {}}, " AND a.cod_empl < :QBE1", {1000.5}},
        {"greater", {"cod_empl", QbeOperator::Greater, "1000.5", {}}, " AND a.cod_empl > :QBE1", {1000.5}},
        {"between", {"cod_ccos", QbeOperator::Between, "1", "9"}, " AND a.cod_ccos BETWEEN :QBE1 AND :QBE2", {1, 9}},
        {"in a list", {"cod_ccos", QbeOperator::InList, "1, 2,3", {}}, " AND a.cod_ccos IN (:QBE1, :QBE2, :QBE3)",
         {1, 2, 3}},
        {"begins with escapes the pattern characters", {"nom_empl", QbeOperator::BeginsWith, "50%_a", {}},
         " AND b.nom_empl LIKE :QBE1 ESCAPE '\\'", {"50\\%\\_a%"}},
        {"field names ignore letter case", {"COD_CCOS", QbeOperator::Equal, " 7 ", {}}, " AND a.cod_ccos = :QBE1", {7}},
    };
    for (const Case& c : cases) {
        const QbeCondition built = build({c.criterion}, {.baseHasWhere = true});
        EXPECT_EQ(built.text, QString::fromUtf8(c.text)) << c.name;
        // Stops at a wrong number of parameters, since the loop below indexes them by the expected
        // count.
        ASSERT_EQ(built.params.size(), c.values.size()) << c.name;
        for (int i = 0; i < c.values.size(); ++i) EXPECT_EQ(built.params[i].value, c.values[i]) << c.name;
    }
}

TEST(QbeCondition, AListItemMayHoldCommasInQuotesAndStaysAValue) {
    // Double quotes keep "Pérez, Ana" together, comma and blank included. Outside them blanks
    // separate items as commas do, so the rest splits into 'x', OR and 1=1, four parameters in
    // all. Single quotes do not group anything and stay part of the value.
    const QbeCondition c = build({{"nom_empl", QbeOperator::InList, "\"Pérez, Ana\",'x' OR 1=1", {}}}, {});
    EXPECT_EQ(c.text, " WHERE b.nom_empl IN (:QBE1, :QBE2, :QBE3, :QBE4)");
    EXPECT_EQ(c.params[0].value.toString(), "Pérez, Ana");
    EXPECT_EQ(c.params[1].value.toString(), "'x'");
}

// Parameters are numbered in the order of the criteria. baseHasWhere changes just the first
// joining word, and without criteria the text is empty, with no WHERE left hanging.
TEST(QbeCondition, SeveralCriteriaAreJoinedWithAndAfterWhereOrAnd) {
    const QVector<QbeCriterion> criteria{{"nom_empl", QbeOperator::BeginsWith, "Ana", {}},
                                         {"cod_ccos", QbeOperator::Equal, "3", {}}};
    EXPECT_EQ(build(criteria, {}).text, " WHERE b.nom_empl LIKE :QBE1 ESCAPE '\\' AND a.cod_ccos = :QBE2");
    EXPECT_EQ(build(criteria, {.baseHasWhere = true}).text,
              " AND b.nom_empl LIKE :QBE1 ESCAPE '\\' AND a.cod_ccos = :QBE2");
    EXPECT_TRUE(build({}, {}).text.isEmpty());
}

TEST(QbeCondition, UpperCaseComparesTextCaseInsensitivelyOnly) {
    // Both sides have to be upper-cased for the comparison to work: the column by UPPER in the
    // SQL, the value before it is sent, with é becoming É. The numeric column stays bare.
    const QbeCondition c = build({{"nom_empl", QbeOperator::Equal, "José", {}}, {"cod_ccos", QbeOperator::Equal, "3", {}}},
                                 {.upperCase = true});
    EXPECT_EQ(c.text, " WHERE UPPER(b.nom_empl) = :QBE1 AND a.cod_ccos = :QBE2");
    EXPECT_EQ(c.params[0].value.toString(), "JOSÉ");
}

// The four spellings all mean 5 January 2009, so one expected value serves them. Lower-case m in a
// format stands for the month as upper-case M does, and the two-digit year 09 is read as 2009.
TEST(QbeCondition, DatesAreReadInTheGivenFormatAndSentAsDates) {
    struct Case {
        const char* format;
        const char* typed;
    } cases[] = {{"dd/MM/yyyy", "05/01/2009"}, {"d/m/yyyy", "5/1/2009"}, {"yyyy-MM-dd", "2009-01-05"},
                 {"dd/mm/yy", "05/01/09"}};
    for (const Case& c : cases) {
        const QbeCondition built =
            build({{"fec_ingr", QbeOperator::Greater, c.typed, {}}}, {.dateFormat = QString::fromUtf8(c.format)});
        ASSERT_EQ(built.params.size(), 1) << c.format;
        // The kind is checked apart from the number, since a plain double of the same size would
        // pass the next comparison.
        EXPECT_EQ(built.params[0].value.kind(), varDate) << c.format;
        EXPECT_EQ(built.params[0].value.toDouble(), EncodeDate(2009, 1, 5)) << c.format;
    }
}

TEST(QbeCondition, BadCriteriaAreRefusedWithAMessageNamingTheField) {
    struct Case {
        const char* name;
        QbeCriterion criterion;
        const char* message;
    };
    // The messages use the display label, Centro de Costo, and not the column name. An unknown
    // field has no label, so its message quotes the name as given. A list of blanks counts as a
    // missing value, and 31 February is refused instead of rolling over into March.
    const QVector<Case> cases{
        {"unknown field", {"password", QbeOperator::Equal, "x", {}}, "El campo 'password' no se puede consultar"},
        {"field written as SQL", {"1=1 OR cod_empl", QbeOperator::Equal, "x", {}},
         "El campo '1=1 OR cod_empl' no se puede consultar"},
        {"letters in a number", {"cod_ccos", QbeOperator::Equal, "1; DROP TABLE x", {}},
         "El valor '1; DROP TABLE x' no es válido para Centro de Costo"},
        {"impossible date", {"fec_ingr", QbeOperator::Equal, "31/02/2009", {}},
         "El valor '31/02/2009' no es válido para Fecha Ingreso"},
        {"empty value", {"nom_empl", QbeOperator::Equal, "", {}}, "Falta el valor para Nombres"},
        {"between without its upper bound", {"cod_ccos", QbeOperator::Between, "1", ""},
         "Falta el valor para Centro de Costo"},
        {"empty list", {"cod_ccos", QbeOperator::InList, " ", {}}, "Falta el valor para Centro de Costo"},
        {"begins with on a number", {"cod_ccos", QbeOperator::BeginsWith, "1", {}},
         "\"empieza por\" solo se aplica a campos de texto (Centro de Costo)"},
    };
    for (const Case& c : cases) {
        try {
            // A criterion that is accepted falls through to the failure below; a refused one
            // leaves by the exception, whose message is then compared in full.
            build({c.criterion});
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message, QString::fromUtf8(c.message)) << c.name;
        }
    }
}

TEST(QbeCondition, AColumnThatIsNotAPlainNameIsNeverWritten) {
    // Here the criterion is harmless and the field table holds the SQL. The column name cannot
    // travel as a parameter, so it has to be checked before it is written into the text.
    const QVector<QbeField> fields{{"x", "x); DROP TABLE y; --", "X", TFieldType::ftString}};
    EXPECT_THROW(buildQbeCondition(fields, {{"x", QbeOperator::Equal, "1", {}}}, {}), Exception);
}

// The whole text must be one operator, apart from letter case and surrounding blanks. "= 1 OR 1"
// begins with a valid one and still gives no value.
TEST(QbeCondition, OperatorsReadFromProgramText) {
    EXPECT_EQ(qbeOperatorFromText("BETWEEN"), QbeOperator::Between);
    EXPECT_EQ(qbeOperatorFromText(" <> "), QbeOperator::NotEqual);
    EXPECT_EQ(qbeOperatorFromText("begins"), QbeOperator::BeginsWith);
    EXPECT_EQ(qbeOperatorFromText("="), QbeOperator::Equal);
    EXPECT_FALSE(qbeOperatorFromText("like").has_value());
    EXPECT_FALSE(qbeOperatorFromText("= 1 OR 1").has_value());
}

// What the dialog takes as typed comes back the same from its text form, the one a saved
// report keeps and its check runs again.
TEST(QbeCondition, ACriterionComesBackFromItsTextAsTyped) {
    // These values are the ones a plain text form would lose: blanks inside the first bound of a
    // "between", which hide where it ends, blanks at either end, and double quotes that belong to
    // the value. A list is different, as its quotes are already part of the list's own notation.
    const QbeCriterion cases[] = {
        {"nom_empl", QbeOperator::Equal, "ANA MARIA", ""},
        {"nom_empl", QbeOperator::Between, "DE LA CRUZ", "GOMEZ"},
        {"nom_empl", QbeOperator::Between, "A", "Z Z "},
        {"nom_empl", QbeOperator::BeginsWith, " ANA", ""},
        {"nom_empl", QbeOperator::Equal, "\"CITA\" ", ""},
        {"nom_empl", QbeOperator::NotEqual, "O'NEIL\"", ""},
        {"nom_empl", QbeOperator::InList, "\"a b\",c", ""},
        {"nom_empl", QbeOperator::InList, "\"a b\"", ""},
        {"cod_ccos", QbeOperator::Between, "1", "2"},
    };
    for (const QbeCriterion& c : cases) {
        const QString text = qbeCriterionText(c);
        SCOPED_TRACE(text.toStdString());
        QString error;
        const auto back = qbeCriterionFromText(text, error);
        // Tested before use because back is empty when the text cannot be read; error then says
        // why.
        ASSERT_TRUE(back) << error.toStdString();
        EXPECT_EQ(back->field, c.field);
        EXPECT_EQ(back->op, c.op);
        EXPECT_EQ(back->value, c.value);
        EXPECT_EQ(back->valueTo, c.valueTo);
    }
    EXPECT_EQ(qbeCriterionText({"cod_ccos", QbeOperator::Between, "1", "2"}), "cod_ccos between 1 2") << "plain values stay plain";
    EXPECT_EQ(qbeCriterionText({"nom_empl", QbeOperator::InList, "\"a b\"", ""}), "nom_empl in \"a b\"") << "comma text as it is";
}

TEST(QbeCondition, TheSelectListNamesTheQualifiedColumnOfEachField) {
    // The list mixes what must be told apart: aliases with and without AS, expressions whose own
    // commas and parentheses must not split an item wrongly, and a literal 'from' that must not
    // end the list.
    const QString contracts =
        "select a.cod_empr, a.cod_empl, b.nom_empl, b.ape_empl, a.nro_cont,\r\n"
        "       a.sue_basi, count(*) as total, coalesce(a.x, 0) y, b.tel_trab telefono,\r\n"
        "       a.fec_ingr AS ingreso, 'from' lit\r\n"
        "  from nm_contr a,bi_emple b\r\n"
        " where a.cod_empr = b.cod_empr\r\n";
    const QHash<QString, QString> columns = selectListColumns(contracts);
    EXPECT_EQ(columns.value("cod_empl"), "a.cod_empl");
    EXPECT_EQ(columns.value("nom_empl"), "b.nom_empl");
    EXPECT_EQ(columns.value("telefono"), "b.tel_trab");
    EXPECT_EQ(columns.value("ingreso"), "a.fec_ingr");
    EXPECT_FALSE(columns.contains("total"));  // expressions are left out
    EXPECT_FALSE(columns.contains("y"));
    EXPECT_FALSE(columns.contains("lit"));
    EXPECT_FALSE(columns.contains("cod_empr b"));
    // Eleven items less the three expressions total, y and lit leave eight columns.
    EXPECT_EQ(columns.size(), 8);

    // DISTINCT is not taken as part of the first column, and a column without a table prefix maps
    // to itself. A star names no column, so it gives an empty table.
    EXPECT_EQ(selectListColumns("SELECT DISTINCT cod_prot, nom_prot FROM nm_tprot").value("cod_prot"), "cod_prot");
    EXPECT_TRUE(selectListColumns("select * from nm_tprot").isEmpty());
    // A name that holds "_from" is not the FROM word.
    const QHash<QString, QString> dated = selectListColumns("select a.fec_from, b.nom_empl, x_from_y from t a, u b");
    EXPECT_EQ(dated.value("fec_from"), "a.fec_from");
    EXPECT_EQ(dated.value("nom_empl"), "b.nom_empl");
    EXPECT_EQ(dated.value("x_from_y"), "x_from_y");
}

}  // namespace
