// What the framework tests that need a server share: a small demo payroll database (two
// companies, twenty contracts; one employee's name is SQL text, four surnames mix letter case
// and accents) in a temporary SQLite file and, when a PostgreSQL server is given, in a
// database of its own there, served by the real in-process application server. Tests set the framework globals to log in as the demo user,
// read the truth straight from the database to compare, and answer modal dialogs while the
// code under test waits in them. The test class ServidorTest collects handler errors and
// holds a connection to that database.
#pragma once

#include "host/framework/SDCOMConnection.h"
#include "server/DatabaseTarget.h"

#include <QSet>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace fixture {

// The employee whose name is SQL text, and the number of contracts in the database.
constexpr double kEmpleadoHostil = 10000060;
inline const QString kNombreHostil = QStringLiteral("'; DROP TABLE nm_contr--");
constexpr int kContratos = 20;
// Surnames in mixed letter case and with accents (employee, surname), which text criteria must
// tell apart alike on SQLite and PostgreSQL.
inline const std::pair<double, QString> kApellidosMixtos[] = {{10000120, QStringLiteral("Nómina base")},
                                                              {10000180, QStringLiteral("AÑO")},
                                                              {10000240, QStringLiteral("García")},
                                                              {10000300, QStringLiteral("garcía")}};

// The databases the tests run on: SQLite always, PostgreSQL when QX_PG_CONN names a server.
bool disponible(Backend backend);
// The database as the embedded server takes it (a file path, or "postgresql:" and a connection
// string), built on first use, once per process.
QString database(Backend backend = Backend::SQLite);
// Drops the PostgreSQL database, if one was made; main calls it after the tests.
void eliminarBases();

// A test whose handler errors are collected in errores instead of shown, with a connection to
// database(backend()) as the demo user. Skipped when that database is not available.
class ServidorTest : public ::testing::Test {
protected:
    virtual Backend backend() const { return Backend::SQLite; }
    void SetUp() override;
    void TearDown() override;
    SDCOMConnection conexion;
    QStringList errores;
};

// Sets the load globals as the host would: embedded server on database() (or server), the
// demo user, company empresa; empties the session globals the framework fills. The guard's
// destructor empties them again, so tests do not see each other's values.
struct LoadGlobals {
    explicit LoadGlobals(const QString& empresa = QStringLiteral("1"), const QString& server = {});
    ~LoadGlobals();
};

// The contracts, as "empresa/empleado/contrato" keys, that the direct query
// "SELECT ... FROM nm_contr a, bi_emple b WHERE <join> AND <where>" finds in the database.
QSet<QString> contratos(const QString& where, Backend backend = Backend::SQLite);

// Runs action, which opens a modal window, and calls answer with it once it is shown; answer
// returns false when it is not the one expected. A dialog answer leaves open is rejected
// afterwards, so action returns. Returns whether a modal window appeared.
bool conDialogoWidget(const std::function<void()>& action, const std::function<bool(QWidget*)>& answer);

// The same for a dialog of class D.
template <class D>
bool conDialogo(const std::function<void()>& action, const std::function<void(D&)>& answer) {
    return conDialogoWidget(action, [&](QWidget* modal) {
        D* dialog = qobject_cast<D*>(modal);
        if (dialog) answer(*dialog);
        return dialog != nullptr;
    });
}

// Presses the push button captioned text among parent's children (fails the test if none).
void pulsar(QWidget* parent, const QString& text);

}  // namespace fixture
