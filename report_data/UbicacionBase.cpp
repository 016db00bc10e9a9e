// The placement rule of the bases and the value texts of the concept columns (see
// UbicacionBase.h).
#include "report_data/UbicacionBase.h"

namespace {

constexpr size_t kPosicionOtros = 10;  // QRLblVal11

bool esOtros(const QList<AConce*>& conceptos, qsizetype elemento) {
    return elemento == conceptos.size() - 1 && conceptos[elemento]->CodConc == 0;
}

}  // namespace

UbicacionBase UbicarBase(int codConc, std::optional<int> codSuel, const QList<AConce*>& conceptos) {
    if (codSuel && codConc == *codSuel) return {LugarBase::Sueldo, -1};
    for (qsizetype i = 0; i < conceptos.size(); ++i)
        if (!esOtros(conceptos, i) && conceptos[i]->CodConc == codConc) return {LugarBase::Columna, i};
    if (!conceptos.isEmpty() && esOtros(conceptos, conceptos.size() - 1))
        return {LugarBase::Otros, conceptos.size() - 1};
    return {};
}

size_t PosicionValor(const QList<AConce*>& conceptos, qsizetype elemento) {
    return esOtros(conceptos, elemento) ? kPosicionOtros : size_t(elemento);
}
