// Start and stop of the module: the load steps in their fixed order, the creation and release
// of the three forms, and the size entries. Called only by the exports in RErAZeVa.cpp.
#include "module/UCrearProceso.h"

#include "host/framework/Application.h"
#include "host/framework/Globals.h"
#include "lookup/DLLUFORM.h"
#include "module/SepararParametros.h"
#include "platform/rtl/Strings.h"
#include "report_data/DNmRPrCe.h"
#include "report_window/UNmRPrCe.h"
#include "shared/IdentidadServidor.h"

#include <QPointer>

namespace {

// The window the size entries reach. A guarded pointer, so a window destroyed behind the
// module's back is never touched.
QPointer<TFrmNmRPrCe> gVentanaTamano;

// Destroys one application-owned form and empties its unit global.
template <class T>
void destruirForma(T*& forma) {
    T* objeto = forma;
    forma = nullptr;
    if (objeto != nullptr) Application()->DestroyForm(objeto);
}

}  // namespace

void SepararVersionFecha(const QString& text, QString& version, QString& fecha) {
    const qsizetype first = text.indexOf(u';');
    if (first < 0) {
        version = text;
        fecha.clear();
        return;
    }
    version = text.left(first);
    const qsizetype second = text.indexOf(u';', first + 1);
    fecha = second < 0 ? text.mid(first + 1) : text.mid(first + 1, second - first - 1);
}

void CrearFormas() {
    // Each global is set as soon as its form exists: the window's creation reads the data
    // module, and the dialog may read the window.
    DtmNmRPrCe = Application()->CreateForm<TDtmNmRPrCe>();
    FrmNmRPrCe = Application()->CreateForm<TFrmNmRPrCe>();
    Captura = Application()->CreateForm<TCaptura>();
}

uintptr_t CargarModulo(const TArgumentosCarga& args) {
    gStParSrv = args.server;
    gStParUsu = args.user;
    gStParPas = args.password;
    gStParEmp = args.company;
    gStParHpv = args.extra;
    gStAliasCnx = args.alias;
    if (!Trim(gStParHpv).isEmpty()) SepararParametros(gStParHpv);
    gStProtocolo = args.protocolo;
    gStServerGUID = QString::fromUtf16(kServerGUID);
    gStServerName = QString::fromUtf16(kServerName);
    gStServerGUIDNet = QString::fromUtf16(kServerGUIDNet);
    gStServerNameNet = QString::fromUtf16(kServerNameNet);
    gStPublicKeyToken = QString::fromUtf16(kPublicKeyToken);
    SepararVersionFecha(args.versionFecha, gStVersionCliente, gStFechaCliente);

    // A load after a load without unload would leave the first forms orphaned: release them.
    DescargarModulo();
    try {
        CrearFormas();
    } catch (...) {
        DescargarModulo();
        throw;
    }
    gVentanaTamano = FrmNmRPrCe;
    return uintptr_t(FrmNmRPrCe->winId());
}

void DescargarModulo() {
    if (FrmNmRPrCe != nullptr) FrmNmRPrCe->close();
    gVentanaTamano = nullptr;
    destruirForma(FrmNmRPrCe);
    destruirForma(Captura);
    destruirForma(DtmNmRPrCe);
}

void CambiarAlturaVentana(int32_t height) {
    if (gVentanaTamano) gVentanaTamano->CambiarAltura(height);
}

void CambiarTamanoVentana(int32_t first, int32_t second) {
    if (gVentanaTamano) gVentanaTamano->CambiarTamano(first, second);
}
