// What the lookup tests share: a small SQLite payroll database served by the real in-process
// application server, reached through a transport that records every provider request on its
// way; a fresh dialog per test; the dialog's messages and the dispatcher's errors collected
// instead of shown; and a way to act on the dialog from inside its modal loop.
#pragma once

#include "host/framework/SDCOMConnection.h"
#include "lookup/DLLUFORM.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>
#include <vector>

// Readable texts in test failures.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& texts, std::ostream* os) {
    *os << '{';
    for (const QString& text : texts) *os << " \"" << text.toStdString() << '"';
    *os << " }";
}

// Names are CHAR columns, which come back blank-padded to their width: the texts without the
// trailing blanks.
QStringList SinRelleno(QStringList texts);

// One provider request as the server received it.
struct Peticion {
    QString provider;
    QString commandText;
};

// Builds a database file with company 1's prototypes (1 "Básico", 2 "Salario integral",
// 3 "salud y pensión", 12 "Transporte", 20 "Vacaciones", all of kind B, and 7 "Nómina base" of
// kind N), company 2's prototype 1 "Otra empresa", and company 1's provisions 5 "Cesantías"
// and 6 "Prima de servicios"; the user "prueba" with password "clave-prueba".
void CrearBaseLookup(const QString& path);

// A small demo database (20 contracts, two liquidated months of 2024), built once per process;
// the demo user "demo" with password "demo".
QString BaseDemo();

class LookupTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs pasos inside the dialog's modal loop once it shows. A dialog the steps leave open is
    // cancelled (and the test failed) after a few seconds, so no test can hang.
    void alMostrarse(std::function<void()> pasos);

    // The window's lookup of company 1's kind-B prototypes (rows come in code order, along the
    // primary key), returning code and name.
    bool buscarPrototipo(QStringList& valores, const QStringList& titulos = {QStringLiteral("Código"), QStringLiteral("Nombre")},
                         const QStringList& variables = {QStringLiteral("cod_prot"), QStringLiteral("nom_prot")});
    static QStringList consultaPrototipos();

    // The dialog's current row: the value of one field.
    static QString actual(const char* field);
    // Types into the search box as a user would; picks the next entry of the field combo.
    static void teclear(const QString& text);
    static void siguienteCampo();
    // Double-clicks the grid's cell in row (0-based), first column.
    static void dobleClicFila(int row);

    static std::vector<Peticion>& peticiones();

    QString path_;
    std::unique_ptr<SDCOMConnection> conexion_;
    QStringList mensajes_;  // the dialog's plain message boxes
    QStringList errores_;   // errors the dispatcher reported
    int generacion_ = 0;
};

// Registers the recording transport "lookup-spy" in front of the embedded server.
void RegistrarTransporteEspia();
// The provider requests the recording transport has seen since they were last cleared.
std::vector<Peticion>& PeticionesRegistradas();
