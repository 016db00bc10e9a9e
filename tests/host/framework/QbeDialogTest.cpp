// The query-by-example button driven as a user drives it: its dialog lists the dataset's
// fields by display label, and every operator, stated in the dialog, opens the dataset on the
// real server with exactly the contracts the equivalent hand-written query finds, on SQLite and
// on PostgreSQL.
// Criteria made of quotes, semicolons and SQL keywords are matched as plain values and leave
// the database as it was. Text criteria tell letter case apart, and with upper-casing find
// accented names typed in any case, alike on both databases.
#include "host/framework/Application.h"
#include "host/framework/QSDBQbe.h"
#include "host/framework/QbeDialog.h"
#include "host/framework/SClientDataSet.h"
#include "host/framework/SDCOMConnection.h"
#include "tests/host/framework/FrameworkFixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using enum TFieldType;

// The base query already has a WHERE for the join, so criteria must be added with AND. It names no
// company, so queries range over both unless a criterion or CampoEmpresa narrows them.
const QStringList kBase = {
    "select a.cod_empr, a.cod_empl, b.nom_empl, b.ape_empl, a.nro_cont,",
    "       a.cod_ccos, a.sue_basi, a.fec_ingr",
    "  from nm_contr a,bi_emple b",
    " where a.cod_empr = b.cod_empr",
    "   and a.cod_empl = b.cod_Empl",
};

// Every test runs once per database: SQLite always, PostgreSQL when one is given.
class QbeDialogTest : public fixture::ServidorTest, public ::testing::WithParamInterface<Backend> {
protected:
    Backend backend() const override { return GetParam(); }
    void SetUp() override {
        ServidorTest::SetUp();
        // A skip in the base SetUp returns from that function alone. Without this check the set-up
        // would carry on with no database to work on.
        if (IsSkipped()) return;
        qry.SetName(QStringLiteral("QryNmContr"));
        qry.ProviderName = QStringLiteral("DtsPNmContr");
        qry.SetRemoteServer(&conexion);
        // The order of these calls is the order of the dialog's lines, and some tests address
        // lines by number: 2 is Nombres and 5 is Centro de Costo. A field added in between shifts
        // them.
        qry.AddField("cod_empr", ftSmallint, 0, false, "Empresa");
        qry.AddField("cod_empl", ftFloat, 0, false, "Identificación");
        qry.AddField("nom_empl", ftString, 25, false, "Nombres");
        qry.AddField("ape_empl", ftString, 25, false, "Apellidos");
        qry.AddField("nro_cont", ftString, 12, false, "Contrato");
        qry.AddField("cod_ccos", ftSmallint, 0, false, "Centro de Costo");
        qry.AddField("sue_basi", ftFloat, 0, false, "Sueldo Basico");
        qry.AddField("fec_ingr", ftDateTime, 0, false, "Fecha Ingreso");
        // A calculated field has no column in the query to compare with, so the dialog must leave
        // it out; the test of the labels expects the eight fields above and not this one.
        qry.AddCalculatedField("DtfMostrar", ftBoolean);
        qry.SetSQL(kBase);
        // Tells the button that the base query has its WHERE, so the condition is joined with AND.
        qbe.Tag = 1;
        qbe.SetDataset(&qry);
    }

    // Presses the button, clears the criteria the dialog kept from the last query, states these
    // by display label and presses Aceptar. Returns whether the dialog closed (accepted).
    bool consultar(const QVector<std::tuple<QString, QbeOperator, QString, QString>>& criterios) {
        // Filled in by the answer below while click() is still waiting in the dialog; both lambdas
        // run before conDialogo returns, so capturing locals by reference holds.
        bool cerrado = false;
        const bool visto = fixture::conDialogo<QbeDialog>([&] { qbe.click(); }, [&](QbeDialog& dialogo) {
            fixture::pulsar(&dialogo, QStringLiteral("Limpiar"));
            // A label must be spelled exactly as displayed: one that matches no line sets no
            // criterion, and the query then finds more than the test meant.
            for (const auto& [label, op, value, valueTo] : criterios)
                for (int row = 0; row < dialogo.FieldCount(); ++row)
                    if (dialogo.FieldLabel(row) == label) dialogo.SetCriterion(row, op, value, valueTo);
            fixture::pulsar(&dialogo, QStringLiteral("Aceptar"));
            // Read here and not after conDialogo, which rejects a dialog left open: by then an
            // accepted and a refused one would both be hidden.
            cerrado = !dialogo.isVisible();
        });
        EXPECT_TRUE(visto) << "the criteria dialog did not appear";
        return cerrado;
    }

    // What the hand-written condition finds in this test's database.
    QSet<QString> contratos(const QString& where) { return fixture::contratos(where, GetParam()); }

    // Reads the open dataset into keys of the same form as contratos, so the two sets compare
    // directly. A closed dataset gives an empty set, the same as a query without matches, so tests
    // that expect nothing must also check that the query ran. The walk leaves the cursor at the
    // end.
    QSet<QString> claves() {
        QSet<QString> keys;
        if (!qry.Active()) return keys;
        // The employee number is a float field; the cast to qint64 writes 10000060 in whole
        // digits, where a double could come out in exponent form and match no key.
        for (qry.First(); !qry.Eof(); qry.Next())
            keys.insert(QStringLiteral("%1/%2/%3")
                            .arg(qry.FieldByName("cod_empr")->AsInteger())
                            .arg(qint64(qry.FieldByName("cod_empl")->AsFloat()))
                            .arg(qry.FieldByName("nro_cont")->AsString()));
        return keys;
    }

    SClientDataSet qry;
    TQSDBQbe qbe;
};

TEST_P(QbeDialogTest, TheDialogListsTheQueriedFieldsByDisplayLabel) {
    QStringList labels;
    // The answer presses no button, so conDialogo rejects the dialog, which is how this test
    // cancels it.
    fixture::conDialogo<QbeDialog>([&] { qbe.click(); }, [&](QbeDialog& dialogo) {
        for (int row = 0; row < dialogo.FieldCount(); ++row) labels << dialogo.FieldLabel(row);
    });
    EXPECT_EQ(labels, (QStringList{"Empresa", "Identificación", "Nombres", "Apellidos", "Contrato", "Centro de Costo",
                                   "Sueldo Basico", "Fecha Ingreso"}));
    EXPECT_FALSE(qry.Active());  // cancelled: nothing was queried
}

TEST_P(QbeDialogTest, TheCompanyKeyStaysOutOfTheSpanishDialogAndHoldsTheQueryToTheCompany) {
    // The company number is held in the application object, which outlives the test, so it is put
    // back as soon as the last query has run, ahead of the comparisons.
    const int savedCompany = Application()->Tag;
    Application()->Tag = 2;
    // Naming the company column takes Empresa out of the dialog, leaving seven lines, and adds the
    // company to the condition by itself. Line numbers are therefore one lower here than in the
    // other tests.
    qbe.CampoEmpresa = QStringLiteral("cod_empr");
    QString title;
    QStringList labels;
    fixture::conDialogo<QbeDialog>([&] { qbe.click(); }, [&](QbeDialog& dialogo) {
        title = dialogo.windowTitle();
        for (int row = 0; row < dialogo.FieldCount(); ++row) labels << dialogo.FieldLabel(row);
        fixture::pulsar(&dialogo, QStringLiteral("Aceptar"));
    });
    // Aceptar without criteria must still hold to company 2. The keys are taken now because the
    // next query reuses the same dataset.
    const QSet<QString> withoutCriteria = claves();
    // Runs the same kind of query without the dialog, to show that the company condition does not
    // depend on the dialog being used.
    qbe.QqueryCriteria({{"cod_ccos", QbeOperator::Equal, "104", {}}});
    Application()->Tag = savedCompany;

    EXPECT_EQ(title, "Consulta por ejemplo");
    EXPECT_EQ(labels, (QStringList{"Identificación", "Nombres", "Apellidos", "Contrato", "Centro de Costo",
                                   "Sueldo Basico", "Fecha Ingreso"}));
    EXPECT_EQ(withoutCriteria, contratos("a.cod_empr = 2"));
    EXPECT_EQ(claves(), contratos("a.cod_empr = 2 AND a.cod_ccos = 104"));
}

TEST_P(QbeDialogTest, EachOperatorFindsWhatTheEquivalentQueryFinds) {
    struct Case {
        const char* name;
        QString label;
        QbeOperator op;
        QString value, valueTo;
        QString oracle;  // the same condition written by hand
    };
    // The oracle holds each value as SQL writes it, not as it is typed: 9165000,5 in the dialog
    // stands against 9165000.5, and a bare date against the same day at midnight. The last list
    // mixes quoted and unquoted items, which must read alike.
    const QVector<Case> cases{
        {"equal", "Centro de Costo", QbeOperator::Equal, "104", {}, "a.cod_ccos = 104"},
        {"not equal", "Centro de Costo", QbeOperator::NotEqual, "104", {}, "a.cod_ccos <> 104"},
        {"less", "Sueldo Basico", QbeOperator::Less, "7000000", {}, "a.sue_basi < 7000000"},
        {"greater, decimal comma", "Sueldo Basico", QbeOperator::Greater, "9165000,5", {}, "a.sue_basi > 9165000.5"},
        {"between numbers", "Centro de Costo", QbeOperator::Between, "101", "103", "a.cod_ccos BETWEEN 101 AND 103"},
        {"between dates", "Fecha Ingreso", QbeOperator::Between, "2014-01-01", "2017-12-31",
         "a.fec_ingr BETWEEN '2014-01-01 00:00:00' AND '2017-12-31 00:00:00'"},
        {"begins with", "Nombres", QbeOperator::BeginsWith, "ALEJANDRA", {}, "b.nom_empl LIKE 'ALEJANDRA%'"},
        {"in a list", "Contrato", QbeOperator::InList, "000001, 000007,\"000019\"", {},
         "a.nro_cont IN ('000001', '000007', '000019')"},
    };
    for (const Case& c : cases) {
        // Errors pile up in the fixture, so they are cleared to keep a failure message to its own
        // case.
        errores.clear();
        EXPECT_TRUE(consultar({{c.label, c.op, c.value, c.valueTo}})) << c.name << ": " << errores.join('\n').toStdString();
        const QSet<QString> expected = contratos(c.oracle);
        // An expected set that is neither empty nor all twenty contracts is what gives the
        // comparison its force: a criterion that was ignored, or a query that failed, could
        // otherwise agree with it.
        EXPECT_FALSE(expected.isEmpty()) << c.name << ": the case should find something";
        EXPECT_LT(expected.size(), fixture::kContratos) << c.name << ": the case should leave something out";
        EXPECT_EQ(claves(), expected) << c.name;
    }
}

TEST_P(QbeDialogTest, TextCriteriaSelectTheSameContractsOnEitherDatabase) {
    // Every expected set is read from SQLite, whichever database the case runs on: text
    // compares by code point and tells letter case apart, unless upper-casing is on.
    const auto of = [](std::initializer_list<double> empleados) {
        // The qualified fixture::contratos reads SQLite by default, whereas the member of the same
        // name would read the database under test and could hide a difference between the two.
        QStringList ids;
        for (double e : empleados) ids << QString::number(qint64(e));
        return fixture::contratos(QStringLiteral("b.cod_empl IN (%1)").arg(ids.join(',')));
    };
    const auto where = [](const QString& condition) { return fixture::contratos(condition); };
    const double nomina = 10000120, ano = 10000180, garciaMayuscula = 10000240, garciaMinuscula = 10000300;
    struct Case {
        const char* name;
        bool upperCase;
        QbeOperator op;
        QString value, valueTo;
        QSet<QString> expected;
    };
    // Code point order decides the ranges: Z (90) comes before a (97), and accented letters come
    // after both. So "Nómina base" falls outside G to Nz, because ó (243) is greater than z (122),
    // though a dictionary order would put it inside. "garcía" is outside as well, since g (103) is
    // greater than N (78).
    const QVector<Case> cases{
        {"equal tells case apart", false, QbeOperator::Equal, "García", {}, of({garciaMayuscula})},
        {"not equal", false, QbeOperator::NotEqual, "García", {}, where("b.ape_empl <> 'García'")},
        {"less: capitals come before small letters", false, QbeOperator::Less, "a", {}, where("b.ape_empl < 'a'")},
        {"greater: small and accented capitals come after Z", false, QbeOperator::Greater, "Z", {},
         where("b.ape_empl > 'Z'")},
        {"between", false, QbeOperator::Between, "G", "Nz", where("b.ape_empl BETWEEN 'G' AND 'Nz'")},
        {"begins tells case apart", false, QbeOperator::BeginsWith, "gar", {}, of({garciaMinuscula})},
        {"begins with an accented letter", false, QbeOperator::BeginsWith, "Nóm", {}, of({nomina})},
        {"in a list", false, QbeOperator::InList, "AÑO,garcía", {}, of({ano, garciaMinuscula})},
        {"upper-cased: accents in any case", true, QbeOperator::Equal, "nómina BASE", {}, of({nomina})},
        {"upper-cased: ñ typed small", true, QbeOperator::BeginsWith, "año", {}, of({ano})},
        {"upper-cased: both spellings", true, QbeOperator::Equal, "GARCÍA", {}, of({garciaMayuscula, garciaMinuscula})},
        {"upper-cased: a list", true, QbeOperator::InList, "Año,\"NÓMINA base\"", {}, of({nomina, ano})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errores.clear();
        // Set for every case because the button is shared by the whole loop and would keep the
        // previous setting.
        qbe.SQLUpperCase = c.upperCase;
        // The criteria are handed over without the dialog, so a refusal shows in errores and not
        // as a dialog left open.
        qbe.QqueryCriteria({{"ape_empl", c.op, c.value, c.valueTo}});
        EXPECT_TRUE(errores.isEmpty()) << errores.join('\n').toStdString();
        EXPECT_FALSE(c.expected.isEmpty());
        EXPECT_EQ(claves(), c.expected);
    }
}

TEST_P(QbeDialogTest, SeveralCriteriaMustAllHold) {
    ASSERT_TRUE(consultar({{"Empresa", QbeOperator::Equal, "2", {}}, {"Centro de Costo", QbeOperator::Equal, "104", {}}}));
    EXPECT_EQ(claves(), contratos("a.cod_empr = 2 AND a.cod_ccos = 104"));
    // Pins the number of matches, so that two empty sets cannot pass as equal above.
    EXPECT_EQ(claves().size(), 4);
}

TEST_P(QbeDialogTest, CriteriaMadeOfSqlAreMatchedAsPlainValues) {
    // Found by employee number, so the expected set does not depend on quoting the name correctly
    // in the hand-written query.
    const QSet<QString> hostil = contratos(QStringLiteral("a.cod_empl = %1").arg(qint64(fixture::kEmpleadoHostil)));
    ASSERT_EQ(hostil.size(), 1);
    struct Case {
        const char* name;
        QString label;
        QbeOperator op;
        QString value;
        QSet<QString> expected;
    };
    // In the list the double quotes hold the name together, which has blanks of its own; x matches
    // nobody. The lone % must be escaped and look for names that begin with a percent sign, of
    // which there are none; as a pattern it would find all twenty contracts.
    const QVector<Case> cases{
        {"the name itself", "Nombres", QbeOperator::Equal, fixture::kNombreHostil, hostil},
        {"its beginning", "Nombres", QbeOperator::BeginsWith, "'; DROP", hostil},
        {"in a list", "Nombres", QbeOperator::InList, "\"'; DROP TABLE nm_contr--\",x", hostil},
        {"an always-true text", "Nombres", QbeOperator::Equal, "x' OR '1'='1", {}},
        {"a second statement", "Contrato", QbeOperator::Equal, "000001'; DELETE FROM nm_contr; --", {}},
        {"a parameter marker", "Apellidos", QbeOperator::Equal, ":QBE2", {}},
        {"pattern characters", "Nombres", QbeOperator::BeginsWith, "%", {}},
    };
    for (const Case& c : cases) {
        errores.clear();
        // The dialog must have closed: four cases expect no contracts, and a refused criterion
        // could leave the same empty set.
        EXPECT_TRUE(consultar({{c.label, c.op, c.value, {}}})) << c.name << ": " << errores.join('\n').toStdString();
        EXPECT_EQ(claves(), c.expected) << c.name;
    }
    // Counted after all the cases, through a join of both tables, so a dropped table or a deleted
    // contract would show here.
    EXPECT_EQ(contratos("1 = 1").size(), fixture::kContratos);
}

TEST_P(QbeDialogTest, CriteriaTypedAtTheKeyboardAndEnterRunTheQuery) {
    bool hastaHabilitado = false;
    fixture::conDialogo<QbeDialog>([&] { qbe.click(); }, [&](QbeDialog& dialogo) {
        auto* tabla = dialogo.findChild<QTableWidget*>();
        // A failed assertion inside the lambda leaves just the lambda. The dialog is then rejected
        // and the test goes on, so the results are asserted again after it.
        ASSERT_NE(tabla, nullptr);
        // Line 2 (Nombres): "empieza por", chosen by its first letter, then the value.
        auto* operador = qobject_cast<QComboBox*>(tabla->cellWidget(2, 1));
        auto* valor = qobject_cast<QLineEdit*>(tabla->cellWidget(2, 2));
        ASSERT_TRUE(operador && valor);
        QTest::keyClicks(operador, "em");
        // The first seven characters are '; DROP, enough to single out the one employee.
        QTest::keyClicks(valor, fixture::kNombreHostil.left(7));
        // Line 5 (Centro de Costo): "entre" enables the upper bound.
        auto* operadorCcos = qobject_cast<QComboBox*>(tabla->cellWidget(5, 1));
        operadorCcos->setCurrentIndex(operadorCcos->findText("entre"));
        hastaHabilitado = tabla->cellWidget(5, 3)->isEnabled();
        // Back to the first operator, with no value typed, so this line adds no criterion; the
        // check for a single one after the dialog depends on it.
        operadorCcos->setCurrentIndex(0);
        // Return in the value field has to accept the dialog, as no button is pressed in this
        // test.
        QTest::keyClick(valor, Qt::Key_Return);
    });
    ASSERT_EQ(qbe.UltimosCriterios().size(), 1);
    EXPECT_EQ(qbe.UltimosCriterios()[0].op, QbeOperator::BeginsWith);
    EXPECT_TRUE(hastaHabilitado);
    EXPECT_EQ(claves(), contratos(QStringLiteral("a.cod_empl = %1").arg(qint64(fixture::kEmpleadoHostil))));
}

TEST_P(QbeDialogTest, ARefusedCriterionIsReportedAndTheDialogStaysOpenForCorrection) {
    bool abierto = false;
    QString corregido;
    fixture::conDialogo<QbeDialog>([&] { qbe.click(); }, [&](QbeDialog& dialogo) {
        dialogo.SetCriterion(5, QbeOperator::Equal, "ciento cuatro");  // Centro de Costo
        fixture::pulsar(&dialogo, QStringLiteral("Aceptar"));
        // Taken between the two presses of Aceptar, since the second one closes the dialog.
        abierto = dialogo.isVisible();
        dialogo.SetCriterion(5, QbeOperator::Equal, "104");
        fixture::pulsar(&dialogo, QStringLiteral("Aceptar"));
    });
    EXPECT_TRUE(abierto);
    // The list holds exactly one message, from the first press, so the corrected value was
    // accepted without a further error.
    EXPECT_EQ(errores, QStringList{"El valor 'ciento cuatro' no es válido para Centro de Costo"});
    EXPECT_EQ(claves(), contratos("a.cod_ccos = 104"));
}

TEST_P(QbeDialogTest, TheNextDialogStartsFromTheLastCriteriaAndNoCriteriaGivesEverything) {
    ASSERT_TRUE(consultar({{"Centro de Costo", QbeOperator::Greater, "103", {}}}));
    QString kept;
    fixture::conDialogo<QbeDialog>([&] { qbe.click(); }, [&](QbeDialog& dialogo) {
        const QVector<QbeCriterion> criterios = dialogo.Criterios();
        // Stays empty unless exactly one criterion was kept, so a lost or a duplicated one fails
        // the comparison below.
        if (criterios.size() == 1) kept = criterios[0].field + ' ' + criterios[0].value;
        fixture::pulsar(&dialogo, QStringLiteral("Limpiar"));
        fixture::pulsar(&dialogo, QStringLiteral("Aceptar"));
    });
    EXPECT_EQ(kept, "cod_ccos 103");
    // The first query was limited to cost centres above 103, so finding all twenty shows that
    // clearing the lines also dropped the old condition.
    EXPECT_EQ(claves().size(), fixture::kContratos);
}

TEST_P(QbeDialogTest, ADatasetWithoutFieldsLearnsThemFromAnEmptyQueryBeforeTheDialog) {
    SClientDataSet libre;
    libre.SetName(QStringLiteral("QryLibre"));
    libre.ProviderName = QStringLiteral("DtsPNmContr");
    libre.SetRemoteServer(&conexion);
    libre.SetCommandText(QStringLiteral("select a.nro_cont, a.cod_ccos from nm_contr a"));
    TQSDBQbe boton;  // Tag 0: the base query has no WHERE
    boton.SetDataset(&libre);
    QStringList labels;
    fixture::conDialogo<QbeDialog>([&] { boton.click(); }, [&](QbeDialog& dialogo) {
        for (int row = 0; row < dialogo.FieldCount(); ++row) labels << dialogo.FieldLabel(row);
        dialogo.SetCriterion(0, QbeOperator::Equal, "000007");
        fixture::pulsar(&dialogo, QStringLiteral("Aceptar"));
    });
    // Without display labels the column names are shown.
    EXPECT_EQ(labels, (QStringList{"nro_cont", "cod_ccos"}));
    // Asserted because the next line reads a field of the current record, which needs one to be
    // there.
    ASSERT_EQ(libre.RecordCount(), 1);
    EXPECT_EQ(libre.FieldByName("cod_ccos")->AsInteger(), 102);
    EXPECT_TRUE(errores.isEmpty()) << errores.join('\n').toStdString();
}

TEST_P(QbeDialogTest, WithoutRefrescarAnUnchangedQueryKeepsTheOpenDataset) {
    int aperturas = 0;
    // Counts real openings, which the dataset's contents could not show: reopening the same query
    // gives the same contracts.
    qry.AfterOpen = [&](TDataSet*) { ++aperturas; };
    const QVector<ParamValue> ccos{{"QBE1", ftSmallint, Variant(104)}};
    qbe.Refrescar = false;
    // The first call opens the dataset and the second, equal in text and value, must not, so the
    // count stays at 1.
    qbe.Qquery(" AND a.cod_ccos = :QBE1", ccos);
    qbe.Qquery(" AND a.cod_ccos = :QBE1", ccos);
    EXPECT_EQ(aperturas, 1);
    // The text is unchanged and just the value goes from 104 to 105. It must count as a different
    // query, or the contracts of cost centre 104 would stay on show.
    qbe.Qquery(" AND a.cod_ccos = :QBE1", {{"QBE1", ftSmallint, Variant(105)}});
    EXPECT_EQ(aperturas, 2);
    EXPECT_EQ(claves(), contratos("a.cod_ccos = 105"));
    // With Refrescar on, even an identical query opens the dataset again, bringing the count to 3.
    qbe.Refrescar = true;
    qbe.Qquery(" AND a.cod_ccos = :QBE1", {{"QBE1", ftSmallint, Variant(105)}});
    EXPECT_EQ(aperturas, 3);
}

// Both databases are listed whether or not a PostgreSQL server is given; without one, those cases
// are skipped in SetUp.
INSTANTIATE_TEST_SUITE_P(PorBase, QbeDialogTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             // Gives the cases readable names in place of an index. GoogleTest
                             // requires them to be unique and made of letters, digits and
                             // underscores.
                             return info.param == Backend::SQLite ? "SQLite" : "PostgreSQL";
                         });

}  // namespace
