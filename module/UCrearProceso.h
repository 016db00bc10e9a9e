// Start and stop of the module behind the exports (module/RErAZeVa.cpp): storing the load
// arguments and the server identity texts (shared/IdentidadServidor.h) in the framework globals,
// creating the three forms in their fixed order, the unload and the size entries. Everything runs
// on the host's user-interface thread, with the host's QApplication in place.
#pragma once

#include <QString>
#include <cstdint>

// The texts of a load call, already copied out of the caller's strings (arguments 2 to 9).
struct TArgumentosCarga {
    QString protocolo;
    QString alias;
    QString server;
    QString user;
    QString password;
    QString company;
    QString extra;
    QString versionFecha;  // client version ";" client date
};

// Runs the load steps and returns the report window's native handle. Errors propagate; globals
// assigned before the error keep their values, and no form is kept: the one whose creation
// failed and those created before it are released. Forms of an earlier load that was not
// unloaded are released before the new ones are created.
uintptr_t CargarModulo(const TArgumentosCarga& args);

// Creates the data module, the report window and the lookup dialog, owned by the application
// object, and sets their unit globals.
void CrearFormas();

// Closes and destroys the window, then destroys the dialog and the data module. Leaves the
// framework globals. A call while not loaded does nothing.
void DescargarModulo();

// The size entries: reach the loaded report window; nothing while not loaded.
void CambiarAlturaVentana(int32_t height);
void CambiarTamanoVentana(int32_t first, int32_t second);

// Splits the client version and date text at ";" into at most two parts, untrimmed. A missing
// second part gives an empty date.
void SepararVersionFecha(const QString& text, QString& version, QString& fecha);
