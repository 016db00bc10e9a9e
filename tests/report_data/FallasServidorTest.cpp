// Server failures during a report run: the worked-days method's error text becomes the error
// with exactly that text, and a server that stops answering mid-run ends the run with a clear
// message; either way the window stays usable and the next run works.
#include "ReportDataFixture.h"

#include "FaultyTransport.h"
#include "host/framework/Application.h"
#include "host/framework/SClientDataSet.h"
#include "platform/report/TfrxReport.h"
#include "report_data/DNmRPrCe.h"
#include "report_window/UNmRPrCe.h"

#include <QFileInfo>

using namespace demodb;

namespace {

// What the real server answers for a calendar flag it does not know.
const QString kErrorCalendario =
    QStringLiteral("Calendario no válido para días trabajados: use \"C\" (comercial) o \"R\" (real)");

class FallasServidorTest : public ReportDataTest {
protected:
    void SetUp() override {
        ReportDataTest::SetUp();
        cargar(kEmpresa, QStringLiteral("embedded-fallas"));
    }
    void prepararCorrida() {
        seleccionar(kEmpresa);
        parametros(2, QString::number(kAno), QString::number(kPrototipo3), QString::number(kCesantias));
    }
    // After a failed run: the selection is kept, the report's bands are as designed, and a
    // run without faults goes through.
    void laVentanaSigueUsable() {
        EXPECT_TRUE(datos()->QryNmContr->Active());
        EXPECT_FALSE(datos()->QryNmContr->IsEmpty());
        EXPECT_FALSE(datos()->frxRRPrCe->FindBand(QStringLiteral("ColumnHeader1"))->Visible);
        EXPECT_EQ(lanzar(), QStringList());
        EXPECT_TRUE(QFileInfo(pdf()).size() > 0);
        EXPECT_FALSE(datos()->QryNmContr->Active());
    }
};

TEST_F(FallasServidorTest, TheWorkedDaysErrorTextBecomesTheError) {
    prepararCorrida();
    {
        Fallas f;
        f.calendarioDiasTrabajados = QStringLiteral("X");
        FallasGuard guard(f);
        EXPECT_EQ(lanzar(), QStringList{kErrorCalendario});
        EXPECT_FALSE(QFileInfo::exists(pdf()));

        // The same on a cursor move in the grid, outside any run.
        bool fallo = false;
        try {
            datos()->QryNmContr->Locate(QStringLiteral("cod_empl;nro_cont"),
                                        Variant::array({Variant::fromDouble(kEmpleadoCasos), Variant(kContratoCasos)}));
        } catch (const Exception& e) {
            fallo = true;
            EXPECT_EQ(e.Message, kErrorCalendario);
        }
        EXPECT_TRUE(fallo);
    }
    laVentanaSigueUsable();
}

TEST_F(FallasServidorTest, AServerThatStopsAnsweringMidRunEndsItWithAClearMessage) {
    prepararCorrida();
    {
        Fallas f;
        f.lecturasAntesDeFallar = 40;  // validation and the first rows pass, then the server is gone
        FallasGuard guard(f);
        const QStringList vistos = lanzar();
        ASSERT_EQ(vistos.size(), 1);
        // Which request failed, and why: "Error al abrir el proveedor DtsPNmPropa: El servidor ...".
        EXPECT_TRUE(vistos[0].startsWith(QStringLiteral("Error al abrir el proveedor DtsPNm"))) << vistos[0].toStdString();
        EXPECT_TRUE(vistos[0].endsWith(kServidorCaido)) << vistos[0].toStdString();
        EXPECT_FALSE(QFileInfo::exists(pdf()));
        EXPECT_GE(fallas().lecturas, 40) << "the failure came during the run";
    }
    laVentanaSigueUsable();
}

}  // namespace
