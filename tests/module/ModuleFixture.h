// What the tests that load the module share (tests/module, tests/report_window,
// tests/host/shell): the module opened through dlopen as the host opens it, a small demo
// database on a temporary SQLite file (built once per process, with a few rows of its own: a
// prototype of company 2 only, known help links and an employee whose name holds a quote), and
// a load entry call with defaults.
#pragma once

#include "host/shell/ModuleLibrary.h"

#include <QString>
#include <QWidget>

#include <ostream>
#include <stdexcept>

// Readable QStrings in test failures.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace fixture {

// Codes the tests rely on.
constexpr int kEmpresa = 1;
constexpr int kOtraEmpresa = 2;
constexpr int kPrototipoSoloEmpresa2 = 77;
inline const QString kAyudaPrototipos = QStringLiteral("https://ayuda.example/QNmTprot");
inline const QString kAyudaProvisiones = QStringLiteral("https://ayuda.example/QNmBepro");
// The first name of one employee of company 1 with one contract, with characters that matter
// in SQL.
inline const QString kNombreConComilla = QStringLiteral("O'NEIL; SELECT");

// The module library, opened once; fails the test when an export is missing.
const ModuleLibrary& module();

// Path of the demo database (built on first use).
QString database();

// The load arguments; defaults connect to the demo database as demo/demo for company 1.
struct LoadArgs {
    int hostValue = 0;
    QString protocolo = QStringLiteral("embedded");
    QString alias = QStringLiteral("quorix");
    QString server;  // empty: database()
    QString user = QStringLiteral("demo");
    QString password = QStringLiteral("demo");
    QString company = QString::number(kEmpresa);
    QString extra;
    QString versionFecha = QStringLiteral("1.0;2024-06-30");
};

// Calls QOpLoadDllW and returns the report window (asserting it exists).
QWidget* load(const LoadArgs& args = {});
// The same through QOpLoadDll with system strings.
QWidget* loadBstr(const LoadArgs& args = {});
void unload();

// A control of the window by its design name (asserting it exists).
template <class T>
T* control(QWidget* window, const char* name) {
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) throw std::runtime_error(std::string("no control ") + name);
    return found;
}

}  // namespace fixture
