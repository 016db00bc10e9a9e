// The launch of a lookup against the real in-process server: what reaches the free-query
// provider (the empty first opening, then the unchanged query), the WHERE detection, the date
// format handed to the query-by-example button, the closing of the dataset whatever the outcome,
// and a query the read-only provider refuses.
#include "tests/lookup/LookupFixture.h"

#include "host/framework/Components.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FormatSettings.h"
#include "server/DatabaseTarget.h"

#include <QLineEdit>
#include <QSqlQuery>
#include <QTest>

namespace {

QString unidas(const QStringList& lineas) {
    QString texto;
    for (const QString& linea : lineas) texto += linea + QStringLiteral("\r\n");
    return texto;
}

}  // namespace

TEST(ConsultaTieneWhere, FindsTheLettersOnAnyLineInAnyCase) {
    struct Caso {
        QStringList lineas;
        bool conWhere;
    };
    const Caso casos[] = {
        {{QStringLiteral("select cod_prot, nom_prot from nm_tprot")}, false},
        {{QStringLiteral("select cod_prot from nm_tprot"), QStringLiteral("where cod_empr = 1")}, true},
        {{QStringLiteral("select cod_prot from nm_tprot"), QStringLiteral("  WhErE cod_empr = 1")}, true},
        {{QStringLiteral("select x from t"), QStringLiteral("order by x"), QStringLiteral("-- where")}, true},
        {{QStringLiteral("select anywhere_col from t")}, true},  // inside a longer word counts too
        {{QStringLiteral("select wher, e from t")}, false},
        {{}, false},
    };
    for (const Caso& caso : casos)
        EXPECT_EQ(ConsultaTieneWhere(caso.lineas), caso.conWhere) << caso.lineas.join(QStringLiteral(" / ")).toStdString();
}

// The first opening asks for no rows (" AND 1=0" behind a query with WHERE, " WHERE 1=0"
// otherwise); showing the dialog fetches the rows with the query unchanged.
TEST_F(LookupTest, FirstOpeningTransfersNoRowsThenTheShowFetchesThem) {
    struct Caso {
        QStringList sql;
        int tag;
        QString condicion;
        int filas;
    };
    const Caso casos[] = {
        {consultaPrototipos(), 1, QStringLiteral(" AND 1=0"), 5},
        {{QStringLiteral("select cod_prov, nom_prov from nm_bepro")}, 0, QStringLiteral(" WHERE 1=0"), 2},
    };
    for (const Caso& caso : casos) {
        peticiones().clear();
        int filasAlMostrarse = -1;
        int tag = -1;
        alMostrarse([&] {
            filasAlMostrarse = Captura->CdsTmp->RecordCount();
            tag = Captura->QSDBQbe1->Tag;
            Captura->reject();
        });
        QStringList valores;
        EjecutarCaptura(conexion_.get(), caso.sql, {QStringLiteral("a")}, valores, {}, QStringLiteral("t"));
        ASSERT_EQ(peticiones().size(), 2u);
        for (const Peticion& p : peticiones()) EXPECT_EQ(p.provider, QStringLiteral("DtsPTemporal"));
        EXPECT_EQ(peticiones()[0].commandText, unidas(caso.sql) + caso.condicion);
        EXPECT_EQ(peticiones()[1].commandText, unidas(caso.sql));
        EXPECT_EQ(tag, caso.tag);
        EXPECT_EQ(filasAlMostrarse, caso.filas);
        EXPECT_FALSE(Captura->CdsTmp->Active());
    }
}

// A blank process-wide short date format becomes "dd/MM/yyyy" for good; any other is left alone;
// the query-by-example button gets the resulting one.
TEST_F(LookupTest, DateFormatRule) {
    const QString original = FormatSettings.ShortDateFormat;
    struct Caso {
        QString antes;
        QString despues;
    };
    const Caso casos[] = {
        {QString(), QStringLiteral("dd/MM/yyyy")},
        {QStringLiteral("   "), QStringLiteral("dd/MM/yyyy")},
        {QStringLiteral("d/MM/yy"), QStringLiteral("d/MM/yy")},
        {QStringLiteral(" yyyy-MM-dd "), QStringLiteral(" yyyy-MM-dd ")},
    };
    for (const Caso& caso : casos) {
        FormatSettings.ShortDateFormat = caso.antes;
        alMostrarse([] { Captura->reject(); });
        QStringList valores;
        buscarPrototipo(valores);
        EXPECT_EQ(FormatSettings.ShortDateFormat, caso.despues) << caso.antes.toStdString();
        EXPECT_EQ(Captura->QSDBQbe1->FormatoFecha, caso.despues) << caso.antes.toStdString();
    }
    FormatSettings.ShortDateFormat = original;
}

// The dataset closes at the end of every lookup, accepted or not; the caption follows each.
TEST_F(LookupTest, DatasetClosesAfterEveryLookup) {
    alMostrarse([] { QTest::keyClick(Captura->edtBusqueda, Qt::Key_Return); });
    QStringList valores;
    EXPECT_TRUE(buscarPrototipo(valores));
    EXPECT_EQ(SinRelleno(valores), QStringList({QStringLiteral("1"), QStringLiteral("Básico")}));
    EXPECT_FALSE(Captura->CdsTmp->Active());

    alMostrarse([] { Captura->reject(); });
    EXPECT_FALSE(EjecutarCaptura(conexion_.get(), {QStringLiteral("select cod_prov, nom_prov from nm_bepro")},
                                 {QStringLiteral("cod_prov")}, valores, {}, QStringLiteral(" Lista de Provisiones/Aportes")));
    EXPECT_EQ(Captura->windowTitle(), QStringLiteral(" Lista de Provisiones/Aportes"));
    EXPECT_FALSE(Captura->CdsTmp->Active());
    EXPECT_EQ(SinRelleno(valores), QStringList({QStringLiteral("1"), QStringLiteral("Básico")}));
}

// The lookup query runs on the server's read-only free-query provider: a statement that writes,
// or one that reads the users' table, fails as an exception before the dialog shows, and the
// database is unchanged.
// A failure while the dialog fetches its rows ends the lookup as an exception: the dialog does
// not stay open on an empty list, the error reaches the caller and the values stay as they were.
// (The always-false first opening transfers no row, so only the fetch meets the overflow.)
TEST_F(LookupTest, AFailureWhileFetchingTheRowsEndsTheLookupAsAnException) {
    alMostrarse([] { Captura->reject(); });  // only if the dialog stayed open
    QStringList valores = {QStringLiteral("previo")};
    const QStringList sql = {QStringLiteral("select cod_prot, abs(-9223372036854775807 - 1) as n from nm_tprot")};
    EXPECT_THROW(EjecutarCaptura(conexion_.get(), sql, {QStringLiteral("cod_prot")}, valores, {}, QStringLiteral("t")),
                 Exception);
    QTest::qWait(20);
    EXPECT_FALSE(Captura->isVisible());
    EXPECT_FALSE(Captura->CdsTmp->Active());
    EXPECT_EQ(valores, QStringList({QStringLiteral("previo")}));
    EXPECT_TRUE(errores_.isEmpty()) << errores_.join(' ').toStdString();
}

TEST_F(LookupTest, ReadOnlyProviderRefusesWritesAndTheUsersTable) {
    const QStringList consultas[] = {
        {QStringLiteral("delete from nm_tprot")},
        {QStringLiteral("select cod_prot from nm_tprot; delete from nm_tprot")},
        {QStringLiteral("select * from sg_usuar")},
    };
    for (const QStringList& sql : consultas) {
        bool mostrado = false;
        alMostrarse([&] {
            mostrado = true;
            Captura->reject();
        });
        QStringList valores = {QStringLiteral("previo")};
        EXPECT_THROW(EjecutarCaptura(conexion_.get(), sql, {QStringLiteral("cod_prot")}, valores, {}, QStringLiteral("t")),
                     Exception)
            << sql.join(' ').toStdString();
        QTest::qWait(20);
        EXPECT_FALSE(mostrado);
        EXPECT_FALSE(Captura->CdsTmp->Active());
        EXPECT_EQ(valores, QStringList({QStringLiteral("previo")}));
    }
    SqlConnection owner(DatabaseTarget::parse(path_), ConnectionRole::Owner);
    QSqlQuery q(owner.db());
    ASSERT_TRUE(q.exec(QStringLiteral("select count(*) from nm_tprot")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 7);
}
