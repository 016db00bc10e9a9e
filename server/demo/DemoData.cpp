// Demo data generation. Amounts follow Colombian payroll practice loosely: monthly salaries
// from one to ten minimum wages, transport allowance below two, provision rates of 8.33 %
// (cesantías, prima), 1 % (intereses), 4.17 % (vacaciones) and 9 % (parafiscales).
#include "server/demo/DemoData.h"

#include "platform/data/wire/AppServer.h"
#include "platform/rtl/DateTime.h"
#include "server/Authenticator.h"
#include "server/Schema.h"
#include "server/SqlValues.h"
#include "server/demo/DemoNames.h"
#include "server/demo/LogoBitmap.h"

#include <QSqlError>
#include <QSqlQuery>
#include <cmath>

namespace {

using demo::Random;

// Replaces the contents of the payroll tables with generated data, inside one transaction that is
// rolled back on any exception. The fixed catalogues go in first, then a single loop produces
// employees, contracts and, month by month, the earned amounts from which provision bases and
// values are computed. Rows pass through BatchInserter objects that hold them in memory, so each
// must be flushed before later SQL relies on its table. The figures come from one seeded
// generator, which makes the order of the draws part of the result.
constexpr double kMinimumWage = 1300000;
constexpr double kTransport = 162000;

struct Concept {
    int code;
    const char* name;
    const char* abbreviation;
};

// Code 8 also appears as a literal in inBase and in the monthly loop, as do several codes in
// inBase, so renumbering a concept means changing those places too.
const Concept kConcepts[] = {
    {1, "SUELDO BASICO", "SUELDO"},          {2, "HORAS EXTRAS DIURNAS", "HED"},
    {3, "HORAS EXTRAS NOCTURNAS", "HEN"},    {4, "RECARGO NOCTURNO", "RECNOC"},
    {5, "DOMINICALES Y FESTIVOS", "DOMFEST"}, {6, "COMISIONES", "COMISION"},
    {7, "BONIFICACION SALARIAL", "BONIFIC"}, {8, "AUXILIO DE TRANSPORTE", "AUXTRANS"},
    {9, "VACACIONES DISFRUTADAS", "VACDISF"}, {10, "INCAPACIDAD GENERAL", "INCAPAC"},
    {11, "LICENCIA REMUNERADA", "LICREM"},    {12, "PRIMA EXTRALEGAL", "PRIMEXT"},
    {13, "VIATICOS SALARIALES", "VIATICOS"},  {14, "HORAS EXTRAS DOMINICALES", "HEDOM"},
    {15, "RECARGO DOMINICAL", "RECDOM"},      {16, "SALARIO EN ESPECIE", "ESPECIE"},
};

// Prototype concepts in delivery order; the salary concept sits first, in the middle and last.
struct Prototype {
    int code;
    const char* name;
    const char* kind;
    // The position in this list is stored as ord_conc, counting from 1, so reordering the codes
    // changes the data.
    QVector<int> concepts;
};

const QVector<Prototype>& prototypes()
{
    static const QVector<Prototype> p{
        {demo::kPrototype3, "BASE CESANTIAS E INTERESES", "B", {1, 2, 6, 8}},
        {demo::kPrototype10, "BASE PRIMA DE SERVICIOS", "B", {2, 3, 4, 5, 6, 1, 7, 8, 9, 10, 11}},
        {demo::kPrototype12, "BASE APORTES PARAFISCALES", "B", {2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 1}},
        {demo::kPrototypeOtherKind, "LIQUIDACION DEFINITIVA", "L", {1, 8}},
    };
    return p;
}

struct Provision {
    int code;
    const char* name;
    const char* indicator;  // P provisión, A aporte parafiscal
    // A fraction of the base, not a percentage: 0.0833 stands for 8.33 %.
    double rate;
    // Zero means there is no beneficiary, and is written as SQL NULL in nm_propa.
    double beneficiary;     // NIT of the fund or entity that receives it
};

// Order matters: the monthly loop uses the first options.provisions entries, while the catalogue
// table receives all of them. The upper limit of 5 in buildDemoData matches the length of this
// array and keeps that loop inside it.
const Provision kProvisions[] = {
    {demo::kCesantias, "CESANTIAS", "P", 0.0833, 800227940},
    {demo::kIntereses, "INTERESES SOBRE CESANTIAS", "P", 0.01, 800227940},
    {demo::kPrima, "PRIMA DE SERVICIOS", "P", 0.0833, 0},
    {demo::kVacaciones, "VACACIONES", "P", 0.0417, 0},
    {demo::kParafiscales, "APORTES PARAFISCALES (CAJA, SENA, ICBF)", "A", 0.09, 860007336},
};

// Which earned concepts make up each provision's base.
bool inBase(int provision, int conceptCode)
{
    // For salary 1,300,000 plus transport 162,000 (code 8), this base and the parafiscales base
    // are both 1,300,000, while the provisions that fall through to the last line use 1,462,000.
    if (provision == demo::kVacaciones) return conceptCode == 1 || conceptCode == 6 || conceptCode == 7 || conceptCode == 9 || conceptCode == 11 || conceptCode == 16;
    if (provision == demo::kParafiscales) return conceptCode != 8;
    return true;
}

struct Company {
    int code;
    const char* initials;
    const char* name;
    double nit;
    uint32_t background, accent;
};

const Company kCompanyData[] = {
    {1, "INDANDINA", "INDUSTRIAS ANDINAS S.A.S.", 900123456, 0x1F4E79, 0xF2C14E},
    {2, "SERCARIBE", "SERVICIOS DEL CARIBE LTDA.", 800987654, 0x2E7D32, 0xFFFFFF},
};

// Many rows per INSERT: over a network one statement per row would cost a round trip each (a
// PostgreSQL database of 10,000 contracts took minutes that way). Rows wait in memory until a
// batch is full or flush() is called; a table whose rows others refer to is flushed first.
class BatchInserter {
public:
    // A full statement binds kRows times the column count, which for the 29 columns of nm_contr is
    // 5,800 values. Raising it must respect the database's limit on bound parameters.
    static constexpr int kRows = 200;

    // Prepares its statement at once, so the table must already exist. The database and the
    // referenced inserters are held by reference and pointer without ownership, and must outlive
    // this object.
    BatchInserter(QSqlDatabase& db, const char* table, const char* columns, std::initializer_list<BatchInserter*> referenced = {})
        : db_(db), referenced_(referenced)
    {
        head_ = QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(QLatin1String(table), QLatin1String(columns));
        // Counts commas, so the list must be plain column names: "cod_empr, cod_suel" has one
        // comma and gives 2.
        columns_ = int(QString::fromLatin1(columns).count(QLatin1Char(',')) + 1);
        full_ = prepare(kRows);
        values_.reserve(kRows * columns_);
    }

    void row(std::initializer_list<QVariant> values)
    {
        // values_ is one flat list, and only the right number of values per row keeps later rows
        // aligned with their columns.
        Q_ASSERT(int(values.size()) == columns_);
        values_.append(values);
        if (values_.size() == kRows * columns_) flush();
    }

    void flush()
    {
        if (values_.isEmpty()) return;
        // Parents go first even if their batch is only partly filled, so a child row does not
        // reach the database ahead of the row it refers to. The call recurses through the parents'
        // own references, which therefore must not form a cycle.
        for (BatchInserter* other : referenced_) other->flush();
        const int rows = int(values_.size()) / columns_;
        QSqlQuery tail(db_);
        // A full batch reuses the statement prepared in the constructor; a shorter one needs its
        // own text. tail is declared outside the expression so that q still refers to a living
        // query below.
        QSqlQuery& q = rows == kRows ? full_ : (tail = prepare(rows));
        for (int i = 0; i < values_.size(); ++i) q.bindValue(i, values_[i]);
        if (!q.exec()) fail(q);
        values_.clear();
    }

private:
    QSqlQuery prepare(int rows)
    {
        // Three columns and two rows give "(?, ?, ?), (?, ?, ?)" after the head.
        QString marks = QStringLiteral("(?") + QStringLiteral(", ?").repeated(columns_ - 1) + QLatin1Char(')');
        QString sql = head_;
        for (int r = 0; r < rows; ++r) sql += (r ? QStringLiteral(", ") : QString()) + marks;
        QSqlQuery q(db_);
        if (!q.prepare(sql)) fail(q);
        return q;
    }
    [[noreturn]] static void fail(const QSqlQuery& q)
    {
        // The statement is cut to 60 characters because a full batch carries hundreds of
        // placeholders or more.
        throw AppServerError(AppServerErrorKind::Database, QStringLiteral("No se pudieron crear los datos de demostración: %1 (%2)")
                                                               .arg(q.lastError().text(), q.lastQuery().left(60)));
    }

    QSqlDatabase& db_;
    QVector<BatchInserter*> referenced_;  // tables this one's rows refer to
    QString head_;
    int columns_ = 0;
    QSqlQuery full_;
    QVector<QVariant> values_;
};

QString date(int y, int m, int d) { return oleDateToSql(EncodeDate(y, m, d)); }

double roundPeso(double v) { return std::round(v); }

void clearTables(SqlConnection& c)
{
    QSqlQuery q(c.db());
    // Referring tables come before the ones they refer to: contracts before employees, and
    // prototype lines before prototypes and concepts.
    const QStringList order{"nm_baspr", "nm_propa", "nm_contr", "bi_emple", "nm_proto", "nm_tprot", "nm_conce",
                            "nm_bepro", "nm_mdeja", "nm_parco", "gn_ayuda", "gn_error", "gn_empre", "sg_usuar"};
    for (const QString& t : order)
        if (!q.exec(QStringLiteral("DELETE FROM ") + t))
            throw AppServerError(AppServerErrorKind::Database, QStringLiteral("No se pudo vaciar %1: %2").arg(t, q.lastError().text()));
}

void catalogues(QSqlDatabase& db)
{
    BatchInserter company(db, "gn_empre", "cod_empr, ini_empr, nom_empr, bmp_repo, nit_empr, pai_empr");
    BatchInserter conce(db, "nm_conce", "cod_empr, cod_conc, nom_conc, abr_conc");
    BatchInserter parco(db, "nm_parco", "cod_empr, cod_suel");
    BatchInserter tprot(db, "nm_tprot", "cod_empr, cod_prot, nom_prot, tip_prot");
    // Depends on both the prototype heading and the concept, so flushing it pushes those two out
    // first.
    BatchInserter proto(db, "nm_proto", "cod_empr, cod_prot, cod_conc, ord_conc", {&tprot, &conce});
    BatchInserter bepro(db, "nm_bepro", "cod_empr, cod_prov, nom_prov, ind_prov");
    BatchInserter mdeja(db, "nm_mdeja", "cod_empr, cod_mdej, nom_mdej");
    const char* const reasons[][2] = {{"RV", "RENUNCIA VOLUNTARIA"},       {"TC", "TERMINACION DEL CONTRATO"},
                                      {"JC", "DESPIDO CON JUSTA CAUSA"},   {"SJ", "DESPIDO SIN JUSTA CAUSA"},
                                      {"PE", "RECONOCIMIENTO DE PENSION"}, {"MA", "MUTUO ACUERDO"}};
    for (const Company& c : kCompanyData) {
        company.row({c.code, c.initials, c.name, makeLogoBitmap(160, 64, c.background, c.accent), c.nit, 169});
        for (const Concept& k : kConcepts) conce.row({c.code, k.code, k.name, k.abbreviation});
        parco.row({c.code, demo::kSalaryConcept});
        for (const Prototype& p : prototypes()) {
            tprot.row({c.code, p.code, p.name, p.kind});
            for (int i = 0; i < p.concepts.size(); ++i) proto.row({c.code, p.code, p.concepts[i], i + 1});
        }
        for (const Provision& p : kProvisions) bepro.row({c.code, p.code, p.name, p.indicator});
        for (const auto& r : reasons) mdeja.row({c.code, r[0], r[1]});
    }
    BatchInserter help(db, "gn_ayuda", "cod_prog, url_ayud");
    help.row({"QNMTPROT", "https://ayuda.quorix.example/nomina/prototipos-de-conceptos.html"});
    help.row({"QNMBEPRO", "https://ayuda.quorix.example/nomina/provisiones-y-aportes.html"});
    help.row({"QNMCONCE", "https://ayuda.quorix.example/nomina/conceptos.html"});
    help.row({"QNMRPRCE", "https://ayuda.quorix.example/nomina/reporte-bases-aportes-provisiones.html"});
    BatchInserter error(db, "gn_error", "cod_erro, nom_erro");
    error.row({1, "No Existen datos en Provisiones para Procesar"});
    error.row({2, "Prototipo de Conceptos Base No Existe en la Base de Datos o No es un Prototipo de Base"});
    error.row({3, "Concepto de Provisión/Aporte Parafiscal No Existe en la Base de Datos"});
    // No table here reaches 200 rows (nm_proto, for one, gets 30 per company), so nothing is
    // written until this point. BatchInserter does not flush on destruction, and a table left out
    // of this list would lose its rows.
    for (BatchInserter* table : {&company, &conce, &parco, &tprot, &proto, &bepro, &mdeja, &help, &error}) table->flush();
}

// A clerk's query without criteria gets the contracts in the order the table stores them, and
// the report starts a company's title band at every change of company. Contracts are stored
// company by company, as a payroll system that loads one company at a time stores them, so the
// demo report is not split into alternating company groups.
void storeContractsByCompany(QSqlDatabase& db)
{
    QSqlQuery q(db);
    // The rows are parked in a temporary table, deleted and put back in order. SELECT * in both
    // directions keeps the columns in the same positions. The caller's transaction covers the
    // moment when nm_contr is empty.
    for (const char* sql : {"CREATE TEMPORARY TABLE qx_contr_orden AS SELECT * FROM nm_contr ORDER BY cod_empr, cod_empl, nro_cont",
                            "DELETE FROM nm_contr", "INSERT INTO nm_contr SELECT * FROM qx_contr_orden ORDER BY cod_empr, cod_empl, nro_cont",
                            "DROP TABLE qx_contr_orden"})
        if (!q.exec(QString::fromLatin1(sql)))
            throw AppServerError(AppServerErrorKind::Database,
                                 QStringLiteral("No se pudieron ordenar los contratos: %1").arg(q.lastError().text()));
}

}  // namespace

DemoSummary buildDemoData(SqlConnection& connection, const DemoOptions& options)
{
    // Checked before anything is touched, so a refused request leaves the existing data alone.
    if (options.contracts < 1 || options.contracts > 200000 || options.months < 1 || options.months > 12 ||
        options.provisions < 1 || options.provisions > 5)
        throw AppServerError(AppServerErrorKind::BadRequest, QStringLiteral("Opciones de datos de demostración fuera de rango"));
    // Comes before the inserters, which prepare statements against these tables, and before the
    // transaction begins, so the rollback below is not meant to cover it.
    schema::migrate(connection);
    QSqlDatabase& db = connection.db();
    if (!db.transaction())
        throw AppServerError(AppServerErrorKind::Database, QStringLiteral("No se pudo iniciar la carga: %1").arg(db.lastError().text()));
    DemoSummary summary;
    try {
        clearTables(connection);
        catalogues(db);
        summary.companies = int(std::size(kCompanyData));

        BatchInserter employee(db, "bi_emple", "cod_empr, cod_empl, nom_empl, ape_empl, cod_inte, tel_trab, dir_part");
        BatchInserter contract(db, "nm_contr",
                               "cod_empr, cod_empl, nro_cont, ind_acti, cod_tnom, cod_ccos, cod_cenp, cod_gpro, sue_basi,"
                               " con_fij1, con_fij2, con_fij3, cod_carg, cod_niv1, cod_niv2, cod_niv3, cod_niv4, cod_niv5,"
                               " cod_niv6, cod_niv7, rmt_nive, act_esta, act_usua, act_hora, fec_ingr, tip_rete, fec_deja,"
                               " cod_mdej, sus_patr",
                               {&employee});
        BatchInserter propa(db, "nm_propa",
                            "cod_empr, cod_empl, nro_cont, cod_prov, fec_liqu, nit_bene, bas_liqu, val_liqu, cod_ccos");
        BatchInserter baspr(db, "nm_baspr", "cod_empr, cod_empl, nro_cont, cod_prov, fec_liqu, cod_conc, val_base");
        // Adding, removing or moving a draw changes the values that follow for the same seed. The
        // draws inside a braced row list are safe to rely on, as such lists are evaluated from
        // left to right.
        Random rnd(options.seed);
        const QString updatedAt = oleDateToSql(EncodeDate(options.year, 1, 2) + EncodeTime(8, 30, 0, 0));
        const char* const retireReasons[] = {"RV", "TC", "JC", "SJ", "PE", "MA"};

        int employees = 0;
        for (int i = 0; i < options.contracts; ++i) {
            // Of every five contracts, the first three go to the first company and the other two
            // to the second.
            const int company = kCompanyData[i % 5 < 3 ? 0 : 1].code;
            // Every twentieth employee also has an earlier, retired contract: two rows, one person.
            const bool secondContract = i > 0 && i % 20 == 0;
            // At i = 20 twenty employees exist, so the second contract goes to person 19, the one
            // created at i = 19.
            const int person = secondContract ? employees - 1 : employees;
            // Each person has a block of 53 numbers and an offset from 0 to 52 within it, so ids
            // look irregular but cannot collide. Person 19 gets 10000000 + 1007 + 27 = 10001034.
            const double id = 10000000.0 + double(person) * 53 + (person * 7) % 53;
            if (!secondContract) {
                ++employees;
                const QString given = demo::givenName(rnd) + QLatin1Char(' ') + demo::givenName(rnd);
                const QString last = demo::surname(rnd) + QLatin1Char(' ') + demo::surname(rnd);
                // The five digits wrap at 100,000, where the code becomes E00000; cod_empl is what
                // tells employees apart.
                employee.row({company, id, given.left(25), last.left(25), QStringLiteral("E%1").arg(employees % 100000, 5, 10, QLatin1Char('0')),
                              QStringLiteral("60%1 %2").arg(rnd.between(1, 8)).arg(rnd.between(2000000, 7999999)),
                              demo::street(rnd).left(50)});
            }
            // The person was stored under the company of contract i - 1. At i = 20 the formula
            // gives the first company, but contract 19 belongs to the second, and the new contract
            // must follow it there to match its employee row.
            const int prevCompany = secondContract ? kCompanyData[(i - 1) % 5 < 3 ? 0 : 1].code : company;
            const QString number = QStringLiteral("%1").arg(i + 1, 6, 10, QLatin1Char('0'));
            const bool retired = secondContract || rnd.chance(12);
            const int hireYear = secondContract ? options.year - rnd.between(3, 8) : options.year - rnd.between(0, 12);
            const int hireMonth = rnd.between(1, 12);
            // Stops at 28 so that the day exists in every month.
            const int hireDay = rnd.between(1, 28);
            const TDateTime hired = EncodeDate(hireYear, hireMonth, hireDay);
            // 13 lies beyond any month of the loop and so means "not retired".
            int retireMonth = 13;
            // Both stay invalid for an active contract, which QtSql binds as NULL.
            QVariant retiredAt, reason;
            if (retired) {
                retireMonth = rnd.between(1, options.months);
                TDateTime left = EncodeDate(options.year, retireMonth, rnd.between(1, DaysInMonth(options.year, retireMonth)));
                // A drawn date before the hiring moves to the hiring day, and the month is then
                // read again from the result. Hired on 20 September and drawn for 10 March, the
                // contract ends on 20 September and retireMonth becomes 9.
                if (left < hired) left = hired;
                int y, m, d;
                DecodeDate(left, y, m, d);
                retireMonth = y < options.year ? 0 : m;
                retiredAt = oleDateToSql(left);
                reason = QString::fromLatin1(retireReasons[rnd.below(6)]);
                ++summary.retired;
            }
            // A draw of 150 gives 2.5 minimum wages, or 3,250,000. One step of the draw is worth
            // 13,000, so rounding to thousands only removes floating-point residue.
            const double salary = roundPeso(kMinimumWage * (1 + rnd.below(900) / 100.0) / 1000) * 1000;
            // Drawn once per contract, so the contract and all its provision rows carry the same
            // cost centre.
            const int costCentre = 100 + rnd.below(6);
            contract.row({secondContract ? prevCompany : company, id, number, retired ? "I" : "A", 1 + rnd.below(2), costCentre,
                          1 + rnd.below(3), 1 + rnd.below(4), salary, rnd.chance(20) ? 150000.0 : 0.0, 0.0, 0.0,
                          QStringLiteral("CAR%1").arg(rnd.between(1, 40), 3, 10, QLatin1Char('0')), 1, 1 + rnd.below(3),
                          1 + rnd.below(5), 0, 0, 0, 0, 1 + rnd.below(20), "A", "ADMIN", updatedAt, oleDateToSql(hired),
                          rnd.chance(80) ? "1" : "2", retiredAt, reason, rnd.chance(3) ? "S" : "N"});
            ++summary.contracts;

            const int contractCompany = secondContract ? prevCompany : company;
            for (int month = 1; month <= options.months; ++month) {
                // The month of retirement still gets its rows; the months after it do not.
                if (month > retireMonth) break;
                // The month of hiring counts as a full one, whatever the day, because salary is
                // not prorated.
                if (hireYear > options.year || (hireYear == options.year && month < hireMonth)) continue;
                const QString liquidated = date(options.year, month, DaysInMonth(options.year, month));
                // What the contract earned this month, by concept.
                QVector<QPair<int, double>> earned{{demo::kSalaryConcept, salary}};
                // Exactly two minimum wages, 2,600,000, still receives the allowance.
                if (salary <= 2 * kMinimumWage) earned.append({8, kTransport});
                for (const Concept& k : kConcepts)
                    if (k.code != demo::kSalaryConcept && k.code != 8 && rnd.chance(22))
                        earned.append({k.code, roundPeso(salary * rnd.between(2, 35) / 100.0)});
                for (int p = 0; p < options.provisions; ++p) {
                    const Provision& prov = kProvisions[p];
                    double base = 0;
                    for (const auto& [code, value] : earned)
                        if (inBase(prov.code, code)) {
                            // The detail rows and the total are built from the same values, so the
                            // val_base rows of a provision add up to its bas_liqu.
                            baspr.row({contractCompany, id, number, prov.code, liquidated, code, value});
                            base += value;
                            ++summary.baseRows;
                        }
                    // With only salary 1,300,000 and transport 162,000, a rate of 0.0833 gives
                    // 121,784.6, stored as 121,785.
                    propa.row({contractCompany, id, number, prov.code, liquidated, prov.beneficiary ? QVariant(prov.beneficiary) : QVariant(),
                               base, roundPeso(base * prov.rate), costCentre});
                    ++summary.provisionRows;
                }
            }
        }
        // The employee inserter needs no entry: contract flushes it first, and every new employee
        // is followed by a contract row, so none can be waiting while contract is empty.
        for (BatchInserter* table : {&contract, &propa, &baspr}) table->flush();
        // Has to follow the flush, since contracts still held in memory would be added after the
        // sorted ones.
        storeContractsByCompany(db);
        // Still inside the transaction, so a failure here also undoes the load.
        setUser(connection, options.user, options.password, QStringLiteral("A"));
    } catch (...) {
        // Restores the rows that clearTables removed, then passes the original exception on
        // unchanged.
        db.rollback();
        throw;
    }
    if (!db.commit())
        throw AppServerError(AppServerErrorKind::Database, QStringLiteral("No se pudo completar la carga: %1").arg(db.lastError().text()));
    return summary;
}
