// The host-to-module contract of libRErAZeVa.so: the twelve exported entry points with C linkage
// and the function-pointer types a host uses after dlsym. The module defines the functions
// (module/RErAZeVa.cpp); the host program (host/shell) resolves them by name. HOST_INTERFACE.md
// beside this file describes the contract in prose.
//
// Strings travel in two forms: system strings (BSTR, platform/rtl/SysString.h) for the classic
// entries, and zero-terminated UTF-16 (const char16_t*) for the entries whose names end in "W".
// Every string argument is copied; the module never keeps or frees a caller's string. Failures
// of the load and size entries leave the export as C++ exceptions derived from Exception.
#pragma once

#include "platform/rtl/SysString.h"

#include <cstdint>

// Native handle of the report window, as the windowing system knows it (QWidget::winId()).
using ModuleWindowHandle = uintptr_t;

extern "C" {

// Load: stores the arguments in the framework globals, creates the module's forms and returns
// the report window's native handle. hostValue is the host's and is ignored. versionFecha is the
// client version and the client date separated by ";".
ModuleWindowHandle QOpLoadDll(int32_t hostValue, BSTR protocolo, BSTR alias, BSTR server, BSTR user,
                              BSTR password, BSTR company, BSTR extra, BSTR versionFecha);
ModuleWindowHandle QOpLoadDllW(int32_t hostValue, const char16_t* protocolo, const char16_t* alias,
                               const char16_t* server, const char16_t* user, const char16_t* password,
                               const char16_t* company, const char16_t* extra, const char16_t* versionFecha);

// Unload: closes and destroys the report window, then the lookup dialog and the data module.
// Does nothing when the module is not loaded.
void QOpUnLoadDll();

// Identity of the module's managed application server. The classic forms free the system string
// *result held (it must be a valid one or null) and store a new one the caller owns. The W forms
// store a pointer to a constant text that lives as long as the library is loaded. All six work
// at any time, before a load and after an unload too.
void getServerGuidNet(BSTR* result);
void getServerNameNet(BSTR* result);
void getServerPublicT(BSTR* result);
void getServerGuidNetW(const char16_t** result);
void getServerNameNetW(const char16_t** result);
void getServerPublicTW(const char16_t** result);

// Size of the embedded report window. Do nothing while the module is not loaded. CambiarTamanoW
// converts its first text, then its second, with StrToInt (EConvertError on a text that is not
// a decimal integer; nothing changes then).
void CambiarAltura(int32_t height);
void CambiarTamano(int32_t first, int32_t second);
void CambiarTamanoW(const char16_t* first, const char16_t* second);

}  // extern "C"

// Pointer types of the exports, for hosts that resolve them with dlsym.
using QOpLoadDllFn = decltype(&QOpLoadDll);
using QOpLoadDllWFn = decltype(&QOpLoadDllW);
using QOpUnLoadDllFn = decltype(&QOpUnLoadDll);
using GetServerTextFn = decltype(&getServerGuidNet);
using GetServerTextWFn = decltype(&getServerGuidNetW);
using CambiarAlturaFn = decltype(&CambiarAltura);
using CambiarTamanoFn = decltype(&CambiarTamano);
using CambiarTamanoWFn = decltype(&CambiarTamanoW);
