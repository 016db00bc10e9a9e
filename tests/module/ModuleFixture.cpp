// The shared fixture of the module tests: demo database, dlopen of the module, load helpers.
#include "tests/module/ModuleFixture.h"

#include "platform/rtl/SysString.h"
#include "server/DatabaseTarget.h"
#include "server/demo/DemoData.h"

#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <stdexcept>

namespace fixture {

namespace {

// Throws on failure, so a broken statement stops the build of the database instead of leaving the
// tests with partial data.
void exec(QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql)) throw std::runtime_error(("fixture SQL failed: " + sql).toStdString());
}

// Builds the demo data first and then adds the rows the tests look for, since the update at the
// end needs the employees and contracts to exist.
QString buildDatabase() {
    // Static because the folder is deleted with this object: the file has to outlive the function
    // for as long as tests load the module.
    static QTemporaryDir dir;
    const QString path = dir.filePath("module-tests.sqlite");
    SqlConnection connection(DatabaseTarget::parse(path), ConnectionRole::Owner, true);
    DemoOptions options;
    options.contracts = 40;
    options.months = 3;
    buildDemoData(connection, options);
    QSqlDatabase& db = connection.db();
    exec(db, QString("INSERT INTO nm_tprot (cod_empr, cod_prot, nom_prot, tip_prot) VALUES (%1, %2, "
                     "'Solo de la empresa dos', 'B')")
                 .arg(kOtraEmpresa)
                 .arg(kPrototipoSoloEmpresa2));
    // Compared in upper case so that rows spelled in any letter case go, leaving the two links
    // inserted next as the only ones for these programs.
    exec(db, "DELETE FROM gn_ayuda WHERE UPPER(cod_prog) IN ('QNMTPROT', 'QNMBEPRO')");
    exec(db, QString("INSERT INTO gn_ayuda (cod_prog, url_ayud) VALUES ('QNmTprot', '%1'), ('QNmBepro', '%2')")
                 .arg(kAyudaPrototipos, kAyudaProvisiones));
    // Renames the employee with the lowest code among those of company 1 that have exactly one
    // contract. The name is bound, not pasted into the statement, because its quote would end the
    // literal.
    QSqlQuery named(db);
    named.prepare("UPDATE bi_emple SET nom_empl = ? WHERE cod_empr = ? AND cod_empl = "
                  "(SELECT MIN(cod_empl) FROM (SELECT cod_empl FROM nm_contr WHERE cod_empr = ?"
                  " GROUP BY cod_empl HAVING COUNT(*) = 1))");
    named.addBindValue(kNombreConComilla);
    named.addBindValue(kEmpresa);
    named.addBindValue(kEmpresa);
    // Zero rows would mean that no employee has a single contract, and the tests searching for
    // this name would fail far from the cause.
    if (!named.exec() || named.numRowsAffected() != 1) throw std::runtime_error("fixture: no employee renamed");
    return path;
}

// The pointer refers to the text's own buffer, so the QString must stay alive and unchanged until
// the call that uses it returns.
const char16_t* utf16(const QString& text) { return reinterpret_cast<const char16_t*>(text.utf16()); }

QWidget* windowOf(ModuleWindowHandle handle) {
    QWidget* window = QWidget::find(WId(handle));
    if (window == nullptr) throw std::runtime_error("the handle names no window");
    return window;
}

}  // namespace

const ModuleLibrary& module() {
    // Opened on the first call and kept from then on. If opening throws, the static stays
    // uninitialized and the next call tries again.
    static ModuleLibrary library = [] {
        ModuleLibrary lib;
        QString error;
        if (!lib.open(QStringLiteral(QX_MODULE_PATH), error)) throw std::runtime_error(error.toStdString());
        return lib;
    }();
    return library;
}

QString database() {
    static const QString path = buildDatabase();
    return path;
}

QWidget* load(const LoadArgs& a) {
    // Held in a named variable because the module receives a pointer into it.
    const QString server = a.server.isEmpty() ? database() : a.server;
    return windowOf(module().QOpLoadDllW(a.hostValue, utf16(a.protocolo), utf16(a.alias), utf16(server),
                                         utf16(a.user), utf16(a.password), utf16(a.company), utf16(a.extra),
                                         utf16(a.versionFecha)));
}

QWidget* loadBstr(const LoadArgs& a) {
    const QString server = a.server.isEmpty() ? database() : a.server;
    const QStringList texts = {a.protocolo, a.alias, server, a.user, a.password, a.company, a.extra, a.versionFecha};
    QVector<BSTR> s;
    for (const QString& text : texts) s << SysAllocQString(text);
    ModuleWindowHandle handle = 0;
    try {
        // The indexes follow the order of texts above, which must match the parameter order of the
        // entry.
        handle = module().QOpLoadDll(a.hostValue, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]);
    } catch (...) {
        for (BSTR b : s) SysFreeString(b);
        throw;
    }
    // Freed before the handle is looked up, so the strings are released even when windowOf throws.
    for (BSTR b : s) SysFreeString(b);
    return windowOf(handle);
}

void unload() { module().QOpUnLoadDll(); }

}  // namespace fixture
