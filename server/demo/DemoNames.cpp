// Word lists of the demo data.
#include "server/demo/DemoNames.h"

namespace demo {
namespace {

// The words are plain ASCII, which the Latin-1 conversion in pick needs. Adding, removing or
// reordering a word changes which names a given seed yields.
const char* const kGiven[] = {
    "JUAN", "CARLOS", "ANDRES", "LUIS", "JORGE", "DIEGO", "FELIPE", "SANTIAGO", "CAMILO", "JULIAN",
    "MARIA", "ANA", "LAURA", "CAROLINA", "PAOLA", "DIANA", "SOFIA", "VALENTINA", "ANDREA", "NATALIA",
    "PEDRO", "MIGUEL", "JOSE", "DAVID", "SERGIO", "ALEJANDRA", "CATALINA", "LUISA", "MONICA", "SANDRA",
    "RICARDO", "OSCAR", "HERNAN", "GLORIA", "MARTHA", "CLAUDIA", "ESTEBAN", "MATEO", "SARA", "ISABEL",
};
const char* const kSurnames[] = {
    "GOMEZ", "RODRIGUEZ", "MARTINEZ", "GARCIA", "LOPEZ", "HERNANDEZ", "GONZALEZ", "PEREZ", "SANCHEZ", "RAMIREZ",
    "TORRES", "DIAZ", "MORENO", "ROJAS", "VARGAS", "JIMENEZ", "CASTRO", "ORTIZ", "RUIZ", "SUAREZ",
    "MEJIA", "RESTREPO", "OSORIO", "CARDENAS", "ARIAS", "QUINTERO", "MUNOZ", "ALVAREZ", "ROMERO", "VALENCIA",
    "CORREA", "SALAZAR", "GIRALDO", "OCAMPO", "BETANCUR", "ZAPATA", "ARANGO", "HOYOS", "PINEDA", "BERMUDEZ",
};
const char* const kStreets[] = {"CALLE", "CARRERA", "AVENIDA", "DIAGONAL", "TRANSVERSAL"};
const char* const kCities[] = {"BOGOTA", "MEDELLIN", "CALI", "BARRANQUILLA", "BUCARAMANGA", "PEREIRA"};

// Taking the array by reference lets the compiler deduce its length N, so a list can grow without
// a count to update. One draw is spent per word.
template <size_t N>
QString pick(Random& r, const char* const (&list)[N])
{
    return QString::fromLatin1(list[r.below(int(N))]);
}

}  // namespace

QString givenName(Random& r) { return pick(r, kGiven); }
QString surname(Random& r) { return pick(r, kSurnames); }

// Makes five draws from r, one per placeholder from left to right, giving for example "CALLE 45 #
// 12-7 CALI". An extra draw here would shift every value drawn later from the same source.
QString street(Random& r)
{
    return QStringLiteral("%1 %2 # %3-%4 %5")
        .arg(pick(r, kStreets))
        .arg(r.between(1, 180))
        .arg(r.between(1, 99))
        .arg(r.between(1, 99))
        .arg(pick(r, kCities));
}

}  // namespace demo
