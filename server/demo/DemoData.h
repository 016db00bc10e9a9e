// Demo and benchmark data: companies with a logo, employees and their contracts (active and
// retired), concepts, prototypes of 3, 10 and 12 concepts besides the salary, provision and
// parafiscal-contribution concepts, and the liquidated provisions of each month with their base
// per concept. Deterministic: the same options give the same rows. Used by qnmrprce-demo-db,
// by the tests' fixtures and by the benchmarks.
#pragma once

#include "server/DatabaseTarget.h"

#include <cstdint>

struct DemoOptions {
    int contracts = 300;       // 1 .. 200,000
    uint64_t seed = 1;
    int year = 2024;           // provisions are liquidated for months 1..months of this year
    int months = 12;
    int provisions = 5;        // the first n of: cesantías, intereses, prima, vacaciones, parafiscales
    QString user = QStringLiteral("demo");
    QString password = QStringLiteral("demo");
};

struct DemoSummary {
    int companies = 0, contracts = 0, retired = 0, provisionRows = 0, baseRows = 0;
};

// Creates the schema where it is missing (schema::migrate), empties the data tables (users
// included), then fills them in one transaction. Raises AppServerError on a database error.
DemoSummary buildDemoData(SqlConnection& connection, const DemoOptions& options);

// Company codes and other fixed facts of the demo data that tests refer to.
namespace demo {
constexpr int kCompanies[] = {1, 2};
constexpr int kSalaryConcept = 1;
constexpr int kPrototype3 = 1, kPrototype10 = 2, kPrototype12 = 3, kPrototypeOtherKind = 9;
constexpr int kCesantias = 1, kIntereses = 2, kPrima = 3, kVacaciones = 4, kParafiscales = 5;
}  // namespace demo
