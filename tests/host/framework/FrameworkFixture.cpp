// The framework tests' database, globals and dialog driver (see FrameworkFixture.h).
#include "tests/host/framework/FrameworkFixture.h"

#include "host/framework/Application.h"
#include "host/framework/Globals.h"
#include "server/DatabaseTarget.h"
#include "server/demo/DemoData.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace fixture {

namespace {

// Builds one demo database per backend on first use, points the framework's globals and connection
// at it, and answers modal dialogs for the tests. database() looks the backend up in construidas()
// and calls construir only when it is absent, so tests on one backend share the same data within
// the process. ServidorTest, LoadGlobals and contratos take their target from it, and
// eliminarBases drops the PostgreSQL database at the end. SQL that fails raises
// std::runtime_error.
void exec(QSqlDatabase& db, const QString& sql, const QVariantList& values = {}) {
    QSqlQuery q(db);
    bool ok = values.isEmpty() ? q.exec(sql) : q.prepare(sql);  // PostgreSQL prepares no DDL
    if (ok && !values.isEmpty()) {
        // Values bind by position, so their order must follow the question marks: in the updates
        // below, the new text first and the employee code second.
        for (const QVariant& v : values) q.addBindValue(v);
        ok = q.exec();
    }
    if (!ok) throw std::runtime_error(("fixture SQL failed: " + sql + ": " + q.lastError().text()).toStdString());
}

QString pgServidor() { return qEnvironmentVariable("QX_PG_CONN"); }
// The process id keeps test processes running side by side on one server apart: process 4242 uses
// qx_fw_4242.
QString pgNombre() { return QStringLiteral("qx_fw_%1").arg(QCoreApplication::applicationPid()); }

// Connects with the server's string alone, without the test database's name, since PostgreSQL
// refuses to drop the database a session is connected to.
void execPgAdmin(const QString& sql) {
    SqlConnection admin(DatabaseTarget::parse(QStringLiteral("postgresql:") + pgServidor()), ConnectionRole::Owner);
    exec(admin.db(), sql);
}

QString construir(Backend backend) {
    // Static because QTemporaryDir removes its folder when destroyed; a plain local would take the
    // SQLite file with it on return.
    static QTemporaryDir dir;
    QString target;
    if (backend == Backend::SQLite) {
        target = dir.filePath(QStringLiteral("framework-tests.sqlite"));
    } else {
        // Process ids are reused, so an earlier run may have left a database of this name, and
        // CREATE would then fail. FORCE ends sessions still connected to it.
        execPgAdmin(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(pgNombre()));
        execPgAdmin(QStringLiteral("CREATE DATABASE %1").arg(pgNombre()));
        target = QStringLiteral("postgresql:%1 dbname=%2").arg(pgServidor(), pgNombre());
    }
    SqlConnection owner(DatabaseTarget::parse(target), ConnectionRole::Owner, true);
    DemoOptions options;
    options.contracts = kContratos;
    options.months = 1;
    buildDemoData(owner, options);
    // Runs after the demo data because it changes rows that must already exist. An UPDATE that
    // matches no row still succeeds, so a code absent from the data would raise nothing here.
    exec(owner.db(), QStringLiteral("UPDATE bi_emple SET nom_empl = ? WHERE cod_empl = ?"),
         {kNombreHostil, kEmpleadoHostil});
    for (const auto& [empleado, apellido] : kApellidosMixtos)
        exec(owner.db(), QStringLiteral("UPDATE bi_emple SET ape_empl = ? WHERE cod_empl = ?"), {apellido, empleado});
    return target;
}

std::map<Backend, QString>& construidas() {
    static std::map<Backend, QString> bases;
    return bases;
}

}  // namespace

bool disponible(Backend backend) { return backend == Backend::SQLite || !pgServidor().isEmpty(); }

QString database(Backend backend) {
    auto& bases = construidas();
    auto it = bases.find(backend);
    // If construir raises, nothing is stored and the next call builds again.
    if (it == bases.end()) it = bases.emplace(backend, construir(backend)).first;
    return it->second;
}

void eliminarBases() {
    // erase returns 0 when no test used PostgreSQL, and then no server is contacted. The SQLite
    // file goes with its temporary folder.
    if (construidas().erase(Backend::PostgreSQL) > 0)
        execPgAdmin(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(pgNombre()));
}

void ServidorTest::SetUp() {
    // The skip comes before database(), which would try to build on a server that is not
    // configured. It returns from this SetUp only: a derived SetUp goes on after it, the test body
    // does not run, and TearDown still does.
    if (!disponible(backend())) GTEST_SKIP() << "QX_PG_CONN is not set";
    Application()->SetErrorHandler([this](const QString& m) { errores << m; });
    conexion.SetTarget({QStringLiteral("embedded"), database(backend()), QStringLiteral("quorix")});
    conexion.SetCredentials({QStringLiteral("demo"), QStringLiteral("demo")});
}

void ServidorTest::TearDown() { Application()->SetErrorHandler({}); }

LoadGlobals::LoadGlobals(const QString& empresa, const QString& server) {
    gStProtocolo = QStringLiteral("embedded");
    gStParSrv = server.isEmpty() ? database() : server;
    gStAliasCnx = QStringLiteral("quorix");
    gStParUsu = QStringLiteral("demo");
    gStParPas = QStringLiteral("demo");
    gStParEmp = empresa;
    // The session variables start empty so that a test sees what the window's creation puts in
    // them.
    gStCodiUsua.clear();
    gStPassUsua.clear();
    gStCodiEmpr.clear();
}

// Clears the variables instead of restoring earlier values, so two live LoadGlobals objects do not
// nest: the end of the inner one empties the outer one's settings too.
LoadGlobals::~LoadGlobals() {
    for (QString* global : {&gStProtocolo, &gStParSrv, &gStAliasCnx, &gStParUsu, &gStParPas, &gStParEmp, &gStCodiUsua,
                            &gStPassUsua, &gStCodiEmpr})
        global->clear();
}

// The condition is appended as raw SQL after AND, with a for nm_contr and b for bi_emple. It
// cannot be empty, and an OR in it needs its own parentheses because AND binds tighter.
QSet<QString> contratos(const QString& where, Backend backend) {
    SqlConnection connection(DatabaseTarget::parse(database(backend)), ConnectionRole::Owner);
    QSqlQuery q(connection.db());
    const QString sql = QStringLiteral("SELECT a.cod_empr, a.cod_empl, a.nro_cont FROM nm_contr a, bi_emple b"
                                       " WHERE a.cod_empr = b.cod_empr AND a.cod_empl = b.cod_empl AND ") + where;
    if (!q.exec(sql)) throw std::runtime_error(("fixture SQL failed: " + sql).toStdString());
    QSet<QString> keys;
    // The employee code goes through a double to qint64 so that it prints as plain digits: company
    // 1, employee 1001, contract 2 gives "1/1001/2".
    while (q.next())
        keys.insert(QStringLiteral("%1/%2/%3").arg(q.value(0).toInt()).arg(qint64(q.value(1).toDouble())).arg(q.value(2).toString()));
    return keys;
}

bool conDialogoWidget(const std::function<void()>& action, const std::function<bool(QWidget*)>& answer) {
    bool answered = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (answered || modal == nullptr || !modal->isVisible()) return;
        // Set before answer runs, because answering may spin another event loop and the poll must
        // not answer twice.
        answered = true;
        poll.stop();
        if (!answer(modal)) ADD_FAILURE() << "another modal window appeared: " << modal->metaObject()->className();
        // A dialog that answer leaves open is rejected; otherwise its event loop would keep action
        // from returning.
        if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->isVisible()) dialog->reject();
    });
    // Started before action, which may block in the dialog's own event loop; the timer fires
    // inside that loop. If action returns without a modal window having been seen, the result is
    // false.
    poll.start();
    action();
    return answered;
}

void pulsar(QWidget* parent, const QString& text) {
    for (QPushButton* button : parent->findChildren<QPushButton*>())
        if (button->text() == text) {
            // The text must match exactly, mnemonic ampersand included, and only the first match
            // is clicked. Returning at once avoids touching the button list after a click that may
            // have closed the window.
            button->click();
            return;
        }
    ADD_FAILURE() << "no button " << text.toStdString();
}

}  // namespace fixture
