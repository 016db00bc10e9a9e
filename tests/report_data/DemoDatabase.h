// The database the report tests run on: the server's demo data (60 contracts, provisions of
// January to March 2024) built by the demo builder into a temporary SQLite file once per
// process, plus a few contracts of company 1 written for the cases the demo data does not
// show (February 2024, cesantías): two liquidations in the month, concepts repeated among the
// bases (one with a column, one without), half-peso values, retirement indicators, names with trailing blanks, no provision;
// cesantías of April 2024 liquidated by company 2 alone (kMesSoloOtraEmpresa); and in May 2024
// one contract of company 1 with figures as wide as the cells get (kMesGrande).
// Read back with plain SQL, independently of the module, to compute what the report must show.
#pragma once

#include <QString>
#include <QVariant>
#include <QVector>

namespace demodb {

constexpr int kEmpresa = 1;
constexpr int kOtraEmpresa = 2;
constexpr int kAno = 2024;
constexpr int kMeses = 3;
constexpr int kCesantias = 1;
constexpr int kPrototipo3 = 1, kPrototipo10 = 2, kPrototipo12 = 3, kPrototipoOtraClase = 9;
constexpr int kPrototipoSoloOtraEmpresa = 77;
constexpr int kMesSoloOtraEmpresa = 4;
constexpr int kMesGrande = 5;  // May 2024: company 1's one contract, kContratoGrande

// The written contracts (company 1, employee kEmpleadoCasos unless said otherwise).
constexpr double kEmpleadoCasos = 99000001;     // "GOMEZ PEREZ   " / "ANA MARIA \t"
inline const QString kContratoCasos = QStringLiteral("CASOS-01");    // "I", retired 20/02/2024
inline const QString kContratoSinFecha = QStringLiteral("CASOS-02"); // "I", no retirement date
inline const QString kContratoMinuscula = QStringLiteral("CASOS-03"); // "i", retired 20/02/2024
inline const QString kContratoConHora = QStringLiteral("CASOS-04");  // "I", retired 20/02/2024 14:30
inline const QString kContratoSinProvision = QStringLiteral("CASOS-05");  // "A", nothing in February
// Wide figures (May 2024): a 50-character name, dates with a time, values of 7 to 15 digits.
constexpr double kEmpleadoGrande = 99000002;
inline const QString kContratoGrande = QStringLiteral("GRANDE-01");

// Path of the database file (built on first use).
QString path();
// The same database on the PostgreSQL server QX_PG_CONN names (built on first use, in a
// database of this process's own, left for the throwaway test server); empty without
// QX_PG_CONN.
QString postgresTarget();

// Rows of a query on the database, each a list of column values.
QVector<QVector<QVariant>> consultar(const QString& sql, const QVariantList& valores = {});

}  // namespace demodb
