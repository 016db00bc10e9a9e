// The report module as the host sees it: the library opened with dlopen and its twelve exports
// resolved by name into the pointer types of module/ModuleExports.h. The library stays mapped
// until the process ends (the Qt types it registered must outlive it). Used by the interactive
// window and the batch report of quorix-host, and by the module's tests.
#pragma once

#include "module/ModuleExports.h"

#include <QString>

struct ModuleLibrary {
    QOpLoadDllFn QOpLoadDll = nullptr;
    QOpLoadDllWFn QOpLoadDllW = nullptr;
    QOpUnLoadDllFn QOpUnLoadDll = nullptr;
    GetServerTextFn getServerGuidNet = nullptr;
    GetServerTextFn getServerNameNet = nullptr;
    GetServerTextFn getServerPublicT = nullptr;
    GetServerTextWFn getServerGuidNetW = nullptr;
    GetServerTextWFn getServerNameNetW = nullptr;
    GetServerTextWFn getServerPublicTW = nullptr;
    CambiarAlturaFn CambiarAltura = nullptr;
    CambiarTamanoFn CambiarTamano = nullptr;
    CambiarTamanoWFn CambiarTamanoW = nullptr;

    // Opens the library at path and resolves every export. False with a message naming the
    // library and the first missing export (or dlopen's reason) when that fails.
    bool open(const QString& path, QString& error);
};
