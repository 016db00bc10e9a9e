// report_floor_query: the data half of the benchmark's floor. One SQL statement computes every
// figure the report prints for a company, period, prototype and provision (name, salary base,
// provision value, the ten concept columns and the catch-all, worked days, hire and retirement
// dates), and every row is fetched; the best time of three runs and the row count are printed.
// The same statement runs on SQLite and PostgreSQL. Called by run.sh.
//   report_floor_query DATABASE COMPANY YEAR MONTH PROTOTYPE PROVISION
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "server/DatabaseTarget.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>

namespace {

// The concept columns of the prototype in the server's order (the salary concept has none);
// per contract of the company, its first provision row of the period and its bases spread
// over the columns, each found through the tables' primary keys as the per-row requests are.
QString floorStatement()
{
    QString columns;
    for (int c = 1; c <= 10; ++c)
        columns += QStringLiteral("  SUM(CASE WHEN c.col = %1 THEN b.val_base END) AS v%1,\n").arg(c);
    return QStringLiteral(
               "WITH par AS (SELECT cod_suel FROM nm_parco WHERE cod_empr = :e1),\n"
               "conc AS (SELECT p.cod_conc, ROW_NUMBER() OVER (ORDER BY p.ord_conc, p.cod_conc) AS col\n"
               "  FROM nm_proto p WHERE p.cod_empr = :e2 AND p.cod_prot = :prot\n"
               "  AND p.cod_conc <> (SELECT cod_suel FROM par))\n"
               "SELECT k.cod_empl, MAX(e.ape_empl || ' ' || e.nom_empl) AS nombre, MAX(p.val_liqu) AS val_prov,\n"
               "  SUM(CASE WHEN b.cod_conc = (SELECT cod_suel FROM par) THEN b.val_base END) AS sal,\n"
               "%1"
               "  SUM(CASE WHEN c.col IS NULL OR c.col > 10 THEN b.val_base END) AS otros, 30 AS dias,\n"
               "  MAX(k.fec_ingr) AS fec_ingr, MAX(CASE WHEN k.ind_acti = 'I' THEN k.fec_deja END) AS fec_reti\n"
               "FROM nm_contr k\n"
               "JOIN bi_emple e ON e.cod_empr = k.cod_empr AND e.cod_empl = k.cod_empl\n"
               "JOIN nm_propa p ON p.cod_empr = k.cod_empr AND p.cod_empl = k.cod_empl AND p.nro_cont = k.nro_cont\n"
               "  AND p.cod_prov = :v1 AND p.fec_liqu = (SELECT MIN(q.fec_liqu) FROM nm_propa q\n"
               "    WHERE q.cod_empr = k.cod_empr AND q.cod_empl = k.cod_empl AND q.nro_cont = k.nro_cont\n"
               "    AND q.cod_prov = :v2 AND q.fec_liqu >= :f1 AND q.fec_liqu <= :t1)\n"
               "LEFT JOIN nm_baspr b ON b.cod_empr = k.cod_empr AND b.cod_empl = k.cod_empl AND b.nro_cont = k.nro_cont\n"
               "  AND b.cod_prov = :v3 AND b.fec_liqu >= :f2 AND b.fec_liqu <= :t2\n"
               "LEFT JOIN conc c ON c.cod_conc = b.cod_conc\n"
               "WHERE k.cod_empr = :e3\n"
               "GROUP BY k.cod_empr, k.cod_empl, k.nro_cont")
        .arg(columns);
}

QString sqlDate(int year, int month, int day) { return QStringLiteral("%1-%2-%3 00:00:00").arg(year, 4, 10, QLatin1Char('0')).arg(month, 2, 10, QLatin1Char('0')).arg(day, 2, 10, QLatin1Char('0')); }

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() != 7) {
        std::fprintf(stderr, "usage: report_floor_query DATABASE COMPANY YEAR MONTH PROTOTYPE PROVISION\n");
        return 2;
    }
    const int company = a[2].toInt(), year = a[3].toInt(), month = a[4].toInt();
    try {
        SqlConnection connection(DatabaseTarget::parse(a[1]), ConnectionRole::Owner);
        QSqlQuery q(connection.db());
        q.setForwardOnly(true);
        if (!q.prepare(floorStatement())) throw Exception(q.lastError().text());
        for (const char* e : {":e1", ":e2", ":e3"}) q.bindValue(QString::fromLatin1(e), company);
        q.bindValue(QStringLiteral(":prot"), a[5].toInt());
        for (const char* v : {":v1", ":v2", ":v3"}) q.bindValue(QString::fromLatin1(v), a[6].toInt());
        for (const char* f : {":f1", ":f2"}) q.bindValue(QString::fromLatin1(f), sqlDate(year, month, 1));
        for (const char* t : {":t1", ":t2"}) q.bindValue(QString::fromLatin1(t), sqlDate(year, month, DaysInMonth(year, month)));

        // The floor is the best case: the fastest of three runs.
        double best = 0;
        qint64 rows = 0;
        double checksum = 0;
        for (int run = 0; run < 3; ++run) {
            QElapsedTimer timer;
            timer.start();
            if (!q.exec()) throw Exception(q.lastError().text());
            rows = 0;
            checksum = 0;
            while (q.next()) {
                ++rows;
                for (int i = 2; i <= 15; ++i) checksum += q.value(i).toDouble();
                (void)q.value(1).toString();
                (void)q.value(16).toString();
                (void)q.value(17).toString();
            }
            const double seconds = double(timer.nsecsElapsed()) / 1e9;
            if (run == 0 || seconds < best) best = seconds;
        }
        std::printf("floor-query: %.3f s, %lld rows, checksum %.2f\n", best, rows, checksum);
        return 0;
    } catch (const Exception& e) {
        std::fprintf(stderr, "report_floor_query: %s\n", e.Message.toUtf8().constData());
        return 1;
    }
}
