// The framework tests' database, globals and dialog driver (see FrameworkFixture.h).
#include "tests/framework/FrameworkFixture.h"

#include "host/framework/Application.h"
#include "host/framework/Globals.h"
#include "server/DatabaseTarget.h"
#include "server/Schema.h"
#include "server/demo/DemoData.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <stdexcept>

namespace fixture {

namespace {

// Values are bound to the ? marks in order. A failure throws, so a half-prepared database does not
// reach the tests.
void exec(QSqlDatabase& db, const QString& sql, const QVariantList& values = {}) {
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant& v : values) q.addBindValue(v);
    if (!q.exec()) throw std::runtime_error(("fixture SQL failed: " + sql).toStdString());
}

QString buildDatabase() {
    // Static, because the directory is deleted with its object and the returned path must stay
    // valid.
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("framework-tests.sqlite"));
    SqlConnection owner(DatabaseTarget::parse(path), ConnectionRole::Owner, true);
    schema::migrate(owner);
    DemoOptions options;
    options.contracts = kContratos;
    options.months = 1;
    buildDemoData(owner, options);
    // Done after the demo data is built, since the employee's row must exist to be renamed;
    // passing the name as a bound value keeps its characters out of the SQL text.
    exec(owner.db(), QStringLiteral("UPDATE bi_emple SET nom_empl = ? WHERE cod_empl = ?"),
         {kNombreHostil, kEmpleadoHostil});
    return path;
}

}  // namespace

QString database() {
    static const QString path = buildDatabase();
    return path;
}

void ServidorTest::SetUp() {
    Application()->SetErrorHandler([this](const QString& m) { errores << m; });
    conexion.SetTarget({QStringLiteral("embedded"), database(), QStringLiteral("quorix")});
    conexion.SetCredentials({QStringLiteral("demo"), QStringLiteral("demo")});
}

// The handler set in SetUp captures this test, so it must be gone before the test object is
// destroyed.
void ServidorTest::TearDown() { Application()->SetErrorHandler({}); }

LoadGlobals::LoadGlobals(const QString& empresa, const QString& server) {
    gStProtocolo = QStringLiteral("embedded");
    // An empty server means the fixture's own database; another value lets a test point the
    // globals elsewhere.
    gStParSrv = server.isEmpty() ? database() : server;
    gStAliasCnx = QStringLiteral("quorix");
    gStParUsu = QStringLiteral("demo");
    gStParPas = QStringLiteral("demo");
    gStParEmp = empresa;
    gStCodiUsua.clear();
    gStPassUsua.clear();
    gStCodiEmpr.clear();
}

// Empties the nine globals; values they held before the constructor ran are not restored.
LoadGlobals::~LoadGlobals() {
    for (QString* global : {&gStProtocolo, &gStParSrv, &gStAliasCnx, &gStParUsu, &gStParPas, &gStParEmp, &gStCodiUsua,
                            &gStPassUsua, &gStCodiEmpr})
        global->clear();
}

// Reads the file directly, without the application server, as an independent answer to compare
// with. The condition is pasted into the SQL and may use the aliases a and b. Company 1, employee
// 12, contract "3" gives the key "1/12/3".
QSet<QString> contratos(const QString& where) {
    const QString name = QStringLiteral("fixture-oracle");
    QSet<QString> keys;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(database());
        if (!db.open()) throw std::runtime_error("fixture: cannot open the database");
        QSqlQuery q(db);
        const QString sql = QStringLiteral("SELECT a.cod_empr, a.cod_empl, a.nro_cont FROM nm_contr a, bi_emple b"
                                           " WHERE a.cod_empr = b.cod_empr AND a.cod_empl = b.cod_empl AND ") + where;
        if (!q.exec(sql)) throw std::runtime_error(("fixture SQL failed: " + sql).toStdString());
        while (q.next())
            keys.insert(QStringLiteral("%1/%2/%3").arg(q.value(0).toInt()).arg(qint64(q.value(1).toDouble())).arg(q.value(2).toString()));
    }
    // Qt wants no connection or query object alive when a connection is removed, which is why both
    // live in the inner block.
    QSqlDatabase::removeDatabase(name);
    return keys;
}

// The action is expected to block in a modal dialog's own event loop; the timer keeps firing
// inside that loop and hands the dialog to answer. The result is false when no modal window
// appeared.
bool conDialogoWidget(const std::function<void()>& action, const std::function<bool(QWidget*)>& answer) {
    bool answered = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (answered || modal == nullptr || !modal->isVisible()) return;
        // Set before answer runs, since answer may process events itself and a further tick must
        // not answer twice.
        answered = true;
        poll.stop();
        if (!answer(modal)) ADD_FAILURE() << "another modal window appeared: " << modal->metaObject()->className();
        // A dialog still open after the answer is rejected, or action would never return.
        if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->isVisible()) dialog->reject();
    });
    poll.start();
    action();
    return answered;
}

// Clicks the first button below parent whose text matches exactly, including any & that marks a
// shortcut. When none matches, the failure is recorded but the caller carries on.
void pulsar(QWidget* parent, const QString& text) {
    for (QPushButton* button : parent->findChildren<QPushButton*>())
        if (button->text() == text) {
            button->click();
            return;
        }
    ADD_FAILURE() << "no button " << text.toStdString();
}

}  // namespace fixture
