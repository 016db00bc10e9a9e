// The exported entry points of libRErAZeVa.so (declared in ModuleExports.h). Each export turns
// its argument form (system strings or zero-terminated UTF-16) into copies and hands over to
// UCrearProceso. Nothing here catches: errors of the load and size entries reach the host.
#include "module/ModuleExports.h"

#include "module/UCrearProceso.h"
#include "platform/rtl/Strings.h"
#include "shared/IdentidadServidor.h"

#include <QString>

#define QX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

QString textoW(const char16_t* text) {
    return text == nullptr ? QString() : QString::fromUtf16(text);
}

void asignarBstr(BSTR* result, const char16_t* text) {
    SysFreeString(*result);
    *result = nullptr;  // never left pointing at freed memory, also if allocation throws
    *result = SysAllocString(text);
}

}  // namespace

QX_EXPORT ModuleWindowHandle QOpLoadDll(int32_t, BSTR protocolo, BSTR alias, BSTR server, BSTR user,
                                        BSTR password, BSTR company, BSTR extra, BSTR versionFecha) {
    return CargarModulo({BstrToQString(protocolo), BstrToQString(alias), BstrToQString(server),
                         BstrToQString(user), BstrToQString(password), BstrToQString(company),
                         BstrToQString(extra), BstrToQString(versionFecha)});
}

QX_EXPORT ModuleWindowHandle QOpLoadDllW(int32_t, const char16_t* protocolo, const char16_t* alias,
                                         const char16_t* server, const char16_t* user,
                                         const char16_t* password, const char16_t* company,
                                         const char16_t* extra, const char16_t* versionFecha) {
    return CargarModulo({textoW(protocolo), textoW(alias), textoW(server), textoW(user), textoW(password),
                         textoW(company), textoW(extra), textoW(versionFecha)});
}

QX_EXPORT void QOpUnLoadDll() { DescargarModulo(); }

QX_EXPORT void getServerGuidNet(BSTR* result) { asignarBstr(result, kServerGUIDNet); }
QX_EXPORT void getServerNameNet(BSTR* result) { asignarBstr(result, kServerNameNet); }
QX_EXPORT void getServerPublicT(BSTR* result) { asignarBstr(result, kPublicKeyToken); }

QX_EXPORT void getServerGuidNetW(const char16_t** result) { *result = kServerGUIDNet; }
QX_EXPORT void getServerNameNetW(const char16_t** result) { *result = kServerNameNet; }
QX_EXPORT void getServerPublicTW(const char16_t** result) { *result = kPublicKeyToken; }

QX_EXPORT void CambiarAltura(int32_t height) { CambiarAlturaVentana(height); }
QX_EXPORT void CambiarTamano(int32_t first, int32_t second) { CambiarTamanoVentana(first, second); }
QX_EXPORT void CambiarTamanoW(const char16_t* first, const char16_t* second) {
    const int32_t a = StrToInt(textoW(first));
    const int32_t b = StrToInt(textoW(second));
    CambiarTamanoVentana(a, b);
}
