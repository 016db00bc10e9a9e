// The data grid and the navigator on a dataset from the real server: rows are painted in
// alternating colours and the dataset's current row in the focus colour, wherever the cursor
// moves from; a row the user clicks becomes the current record; the navigator's buttons move
// the cursor and are enabled by where it stands.
#include "host/framework/Application.h"
#include "host/framework/QNavegador.h"
#include "host/framework/QuorixDBgrid.h"
#include "host/framework/SClientDataSet.h"
#include "host/framework/SDCOMConnection.h"
#include "platform/data/DataSource.h"
#include "tests/host/framework/FrameworkFixture.h"

#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

const QColor kFilaA(255, 255, 255);
const QColor kFilaB(200, 230, 255);
const QColor kFoco(0, 0, 128);

class GridTest : public fixture::ServidorTest {
protected:
    void SetUp() override {
        ServidorTest::SetUp();
        qry.SetName(QStringLiteral("QryEmpleados"));
        qry.ProviderName = QStringLiteral("DtsPTemporal");
        qry.SetRemoteServer(&conexion);
        qry.SetCommandText(QStringLiteral("SELECT cod_empl, nom_empl FROM bi_emple WHERE cod_empr = 1 ORDER BY cod_empl"));
        fuente.SetDataSet(&qry);
        grid.ColorFilaA = kFilaA;
        grid.ColorFilaB = kFilaB;
        grid.ColorFoco = kFoco;
        grid.SetDataSource(&fuente);
        grid.resize(400, 200);
        grid.show();
        qry.Open();
    }

    // The background of a row: a pixel just under the row's top edge, where no text is drawn.
    QColor fondo(int row) {
        const QRect cell = grid.visualRect(grid.model()->index(row, 1));
        return grid.viewport()->grab().toImage().pixelColor(cell.center().x(), cell.top() + 1);
    }
    QVector<QColor> fondos() { return {fondo(0), fondo(1), fondo(2), fondo(3)}; }

    SClientDataSet qry;
    TDataSource fuente;
    TQuorixDBgrid grid;
};

TEST_F(GridTest, RowsAlternateAndTheCurrentRecordTakesTheFocusColour) {
    ASSERT_GE(qry.RecordCount(), 4);
    EXPECT_EQ(fondos(), (QVector<QColor>{kFoco, kFilaB, kFilaA, kFilaB}));
    qry.Next();
    qry.Next();
    EXPECT_EQ(fondos(), (QVector<QColor>{kFilaA, kFilaB, kFoco, kFilaB}));
    qry.First();
    EXPECT_EQ(fondos(), (QVector<QColor>{kFoco, kFilaB, kFilaA, kFilaB}));
}

TEST_F(GridTest, ARowTheUserClicksBecomesTheCurrentRecord) {
    const QRect cell = grid.visualRect(grid.model()->index(3, 1));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(qry.RecNo(), 4);
    EXPECT_EQ(fondo(3), kFoco);
    EXPECT_EQ(fondo(0), kFilaA);
    EXPECT_TRUE(errores.isEmpty());
}

TEST_F(GridTest, TheNavigatorMovesTheCursorAndIsEnabledByWhereItStands) {
    TQNavegador navegador;
    navegador.SetDataSource(&fuente);
    auto enabled = [&] {
        return QVector<bool>{navegador.BtnFirst->isEnabled(), navegador.BtnPrior->isEnabled(),
                             navegador.BtnNext->isEnabled(), navegador.BtnLast->isEnabled()};
    };
    EXPECT_EQ(enabled(), (QVector<bool>{false, false, true, true}));
    navegador.BtnLast->click();
    EXPECT_EQ(qry.RecNo(), qry.RecordCount());
    EXPECT_EQ(enabled(), (QVector<bool>{true, true, false, false}));
    navegador.BtnPrior->click();
    EXPECT_EQ(qry.RecNo(), qry.RecordCount() - 1);
    EXPECT_EQ(enabled(), (QVector<bool>{true, true, true, true}));
    qry.Close();
    EXPECT_EQ(enabled(), (QVector<bool>{false, false, false, false}));
}

}  // namespace
