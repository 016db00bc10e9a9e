// Where a base row of an employee's provision lands, and which report value text shows each
// concept column: the one placement rule of the report's figures. TienePropa and
// AsignarValorConcepto place the bases by it and the after-scroll event prints by it; anything
// that explains a printed figure follows the same rule.
#pragma once

#include "report_data/DNmRPrCe.h"

#include <QList>
#include <cstddef>
#include <optional>

enum class LugarBase { Sueldo, Columna, Otros, SinLugar };

struct UbicacionBase {
    LugarBase lugar = LugarBase::SinLugar;
    qsizetype elemento = -1;  // the element of the concept list for Columna and Otros
};

// The basic-salary concept (codSuel) goes to the salary base; a concept with a column of its own
// goes to that column (the first column with its code); any other concept goes to the catch-all
// "OTROS" (the list's last element, code 0), which sums them. SinLugar when the list has no
// catch-all (before the first validation). Without codSuel the caller has taken the salary out.
UbicacionBase UbicarBase(int codConc, std::optional<int> codSuel, const QList<AConce*>& conceptos);

// The position (0-based, into kQRLblVal) of the value text that shows element `elemento` of the
// list: the concept columns from the first text on, the catch-all always in the eleventh, the
// one under the title "OTROS", whatever the number of columns.
size_t PosicionValor(const QList<AConce*>& conceptos, qsizetype elemento);
