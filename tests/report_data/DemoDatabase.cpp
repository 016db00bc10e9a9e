// The report tests' database (see DemoDatabase.h).
#include "DemoDatabase.h"

#include "server/DatabaseTarget.h"
#include "server/demo/DemoData.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUuid>

#include <stdexcept>

namespace demodb {

namespace {

// Prepares and runs one statement, binding the values by position, so their order must follow the
// question marks in the SQL. A failed prepare or exec throws with the driver's message and the
// statement, which stops the build at the first bad row.
void ejecutar(QSqlDatabase& db, const QString& sql, const QVariantList& valores = {}) {
    QSqlQuery q(db);
    if (!q.prepare(sql)) throw std::runtime_error(("fixture SQL: " + q.lastError().text() + " in " + sql).toStdString());
    for (int i = 0; i < valores.size(); ++i) q.bindValue(i, valores[i]);
    if (!q.exec()) throw std::runtime_error(("fixture SQL: " + q.lastError().text() + " in " + sql).toStdString());
}

// A null retiro is stored as NULL in fec_deja. The entry date is the same for each contract
// written here, so cases differ only by number, indicator and retirement date.
void contrato(QSqlDatabase& db, const QString& numero, const char* indicador, const QVariant& retiro) {
    ejecutar(db,
             "INSERT INTO nm_contr (cod_empr, cod_empl, nro_cont, ind_acti, fec_ingr, fec_deja, act_esta)"
             " VALUES (?, ?, ?, ?, '2020-03-05 00:00:00', ?, 'A')",
             {kEmpresa, kEmpleadoCasos, numero, indicador, retiro});
}

// The insert names no columns, so its values must keep the column order of nm_propa; a column
// added to that table breaks it.
void provision(QSqlDatabase& db, const QString& numero, const char* fecha, double valor) {
    ejecutar(db, "INSERT INTO nm_propa VALUES (?, ?, ?, ?, ?, NULL, 0, ?, 100)",
             {kEmpresa, kEmpleadoCasos, numero, kCesantias, fecha, valor});
}

// Writes one concept's value on one date. The same concept may be given again on another date,
// which the cases below use for replaced rows.
void base(QSqlDatabase& db, const QString& numero, const char* fecha, int concepto, double valor) {
    ejecutar(db, "INSERT INTO nm_baspr VALUES (?, ?, ?, ?, ?, ?, ?)",
             {kEmpresa, kEmpleadoCasos, numero, kCesantias, fecha, concepto, valor});
}

void escribirCasos(QSqlDatabase& db) {
    ejecutar(db, "INSERT INTO nm_tprot VALUES (?, ?, 'SOLO DE LA EMPRESA DOS', 'B')",
             {kOtraEmpresa, kPrototipoSoloOtraEmpresa});
    // The tab and the trailing spaces are stored as they stand, so a reader gets padded names
    // unless it trims them.
    ejecutar(db, "INSERT INTO bi_emple (cod_empr, cod_empl, nom_empl, ape_empl) VALUES (?, ?, ?, ?)",
             {kEmpresa, kEmpleadoCasos, QStringLiteral("ANA MARIA \t"), QStringLiteral("GOMEZ PEREZ   ")});
    const char* const dia10 = "2024-02-10 00:00:00";
    const char* const dia29 = "2024-02-29 00:00:00";

    // The retirement on the 20th falls between the two liquidation dates, the 10th and the 29th.
    contrato(db, kContratoCasos, "I", QStringLiteral("2024-02-20 00:00:00"));
    provision(db, kContratoCasos, dia10, 1234.5);  // the first of the month's two: the one shown
    provision(db, kContratoCasos, dia29, 500);
    base(db, kContratoCasos, dia10, 1, 1000000);
    base(db, kContratoCasos, dia10, 2, 2.5);   // replaced by the later row of concept 2
    // Concepts 6 and 8 cancel out: -2.5 + 2.5 = 0.
    base(db, kContratoCasos, dia10, 6, -2.5);
    base(db, kContratoCasos, dia10, 8, 2.5);
    base(db, kContratoCasos, dia29, 1, 1300000.5);
    base(db, kContratoCasos, dia29, 2, 7);
    base(db, kContratoCasos, dia10, 13, 5);    // beyond the ten of the twelve-concept prototype
    base(db, kContratoCasos, dia29, 13, 100);  // replaces the row above: OTROS counts 100
    base(db, kContratoCasos, dia29, 14, 1000); // beyond the ten as well
    // The digits of these values tell which concepts a sum took in: 15 and 16 alone give 33, and
    // with 13 and 14 the total is 100 + 1000 + 11 + 22 = 1133.
    base(db, kContratoCasos, dia29, 15, 11);   // no column in any prototype: "OTROS"
    base(db, kContratoCasos, dia29, 16, 22);   // the same, delivered last

    // Marked "I" like the first contract but with a NULL retirement date.
    contrato(db, kContratoSinFecha, "I", QVariant());
    provision(db, kContratoSinFecha, dia29, 100);
    base(db, kContratoSinFecha, dia29, 1, 1000);

    // Differs from the first contract's indicator only in letter case, and its provision has no
    // base rows.
    contrato(db, kContratoMinuscula, "i", QStringLiteral("2024-02-20 00:00:00"));
    provision(db, kContratoMinuscula, dia29, 100);

    // Same retirement day as the first contract, but at 14:30, so a comparison with midnight of
    // that day does not match.
    contrato(db, kContratoConHora, "I", QStringLiteral("2024-02-20 14:30:00"));
    provision(db, kContratoConHora, dia29, 100);

    contrato(db, kContratoSinProvision, "A", QVariant());

    // Cesantías of April: liquidated by company 2 alone.
    ejecutar(db,
             "INSERT INTO nm_propa (cod_empr, cod_empl, nro_cont, cod_prov, fec_liqu, bas_liqu, val_liqu)"
             " SELECT cod_empr, cod_empl, nro_cont, ?, '2024-04-15 00:00:00', 0, 100 FROM nm_contr"
             " WHERE cod_empr = ? ORDER BY cod_empl, nro_cont LIMIT 1",
             {kCesantias, kOtraEmpresa});
}

// May 2024: one contract whose figures are as wide as the cells get: values of 7 to 15 digits,
// dates with a time of day, a 50-character name.
void escribirContratoGrande(QSqlDatabase& db) {
    // 24 and 25 characters, which joined by a space make the 50.
    ejecutar(db, "INSERT INTO bi_emple (cod_empr, cod_empl, nom_empl, ape_empl) VALUES (?, ?, ?, ?)",
             {kEmpresa, kEmpleadoGrande, QStringLiteral("ANA MARIA DEL PILAR ROSA"), QStringLiteral("DE LA TORRE ZULUAGA MEJIA")});
    ejecutar(db,
             "INSERT INTO nm_contr (cod_empr, cod_empl, nro_cont, ind_acti, fec_ingr, fec_deja, act_esta)"
             " VALUES (?, ?, ?, 'I', '2019-07-01 08:15:00', '2024-05-28 17:45:30', 'A')",
             {kEmpresa, kEmpleadoGrande, kContratoGrande});
    const char* const dia = "2024-05-31 00:00:00";
    ejecutar(db, "INSERT INTO nm_propa VALUES (?, ?, ?, ?, ?, NULL, 0, ?, 100)",
             {kEmpresa, kEmpleadoGrande, kContratoGrande, kCesantias, dia, 123456789012.34});
    // None has more than 15 significant digits, which a double still carries without changing a
    // printed digit.
    const std::pair<int, double> bases[] = {{1, 1234567890123.45}, {2, 1234567}, {3, 9876543210}, {6, 123456789012345},
                                            {8, 123456789012}, {16, 7654321}};
    for (const auto& [concepto, valor] : bases)
        ejecutar(db, "INSERT INTO nm_baspr VALUES (?, ?, ?, ?, ?, ?, ?)",
                 {kEmpresa, kEmpleadoGrande, kContratoGrande, kCesantias, dia, concepto, valor});
}

// The demo data must come first: the cases are added to its tables, and the April row is selected
// from company 2's contracts, so without those it would insert nothing and raise no error.
void construirEn(const QString& target) {
    SqlConnection connection(DatabaseTarget::parse(target), ConnectionRole::Owner, true);
    DemoOptions options;
    options.contracts = 60;
    options.year = kAno;
    options.months = kMeses;
    buildDemoData(connection, options);
    escribirCasos(connection.db());
    escribirContratoGrande(connection.db());
}

QString construir() {
    // Static so that the folder outlives this call; a plain local would delete the database on
    // return.
    static QTemporaryDir dir;
    const QString archivo = dir.filePath(QStringLiteral("report-data-tests.sqlite"));
    construirEn(archivo);
    return archivo;
}

// Gives an empty string when QX_PG_CONN is unset. The process id in the name keeps test processes
// running at once on one server apart.
QString construirEnPostgres() {
    const QString servidor = qEnvironmentVariable("QX_PG_CONN");
    if (servidor.isEmpty()) return {};
    const QString nombre = QStringLiteral("qx_report_data_%1").arg(QCoreApplication::applicationPid());
    {
        SqlConnection admin(DatabaseTarget::parse(QStringLiteral("postgresql:") + servidor), ConnectionRole::Owner);
        QSqlQuery q(admin.db());
        q.exec(QStringLiteral("SET client_min_messages = warning"));
        // Dropping first clears a leftover database of the same name, which would make the create
        // fail.
        for (const QString& sql : {QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)"), QStringLiteral("CREATE DATABASE %1")})
            if (!q.exec(sql.arg(nombre))) throw std::runtime_error(q.lastError().text().toStdString());
    }
    const QString target = QStringLiteral("postgresql:%1 dbname=%2").arg(servidor, nombre);
    construirEn(target);
    return target;
}

}  // namespace

// Built on the first call and shared by later ones in the process; if building throws, the next
// call tries again.
QString path() {
    static const QString archivo = construir();
    return archivo;
}

QString postgresTarget() {
    static const QString target = construirEnPostgres();
    return target;
}

// Each call opens its own connection under a fresh name. It is read-only, so a statement that
// writes throws instead of altering the shared file.
QVector<QVector<QVariant>> consultar(const QString& sql, const QVariantList& valores) {
    const QString nombre = QUuid::createUuid().toString();
    QVector<QVector<QVariant>> filas;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), nombre);
        db.setDatabaseName(path());
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) throw std::runtime_error(db.lastError().text().toStdString());
        QSqlQuery q(db);
        if (!q.prepare(sql)) throw std::runtime_error((q.lastError().text() + " in " + sql).toStdString());
        for (int i = 0; i < valores.size(); ++i) q.bindValue(i, valores[i]);
        if (!q.exec()) throw std::runtime_error((q.lastError().text() + " in " + sql).toStdString());
        while (q.next()) {
            QVector<QVariant> fila;
            for (int c = 0; c < q.record().count(); ++c) fila << q.value(c);
            filas << fila;
        }
    }
    // Runs after the block above has destroyed the query and the database handle, since Qt warns
    // about a connection still in use when it is removed earlier.
    QSqlDatabase::removeDatabase(nombre);
    return filas;
}

}  // namespace demodb
