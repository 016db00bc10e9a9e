// Date routines of the shared unit.
#include "shared/UGnLibre.h"

#include "platform/rtl/Exception.h"

#include <cmath>

TDateTime CodificaFecha(uint16_t pWoAno, int16_t pSmMes, uint16_t pWoDia)
{
    int year = pWoAno;
    int month = pSmMes;
    int day = pWoDia;
    // Carries the month into the year in the direction needed: 14 becomes month 2 of the next
    // year, 0 becomes December of the year before, and -1 its November.
    const int step = month > 0 ? 1 : -1;
    while (month < 1 || month > 12) {
        year += step;
        month -= 12 * step;
    }
    // Days above 31 are left alone on purpose of the rule, so that EncodeDate refuses them rather
    // than having them clamped.
    if (month == 2 && day >= 29 && day <= 31) day = EsBisiesto(uint16_t(year)) ? 29 : 28;
    else if ((month == 4 || month == 6 || month == 9 || month == 11) && day == 31) day = 30;
    return EncodeDate(year, month, day);
}

bool EsBisiesto(uint16_t pWoAno) { return IsLeapYear(pWoAno); }

TDateTime SumaAFecha(TDateTime pDtFecha, int16_t pSmCantidad, QChar pChUnidad, bool pBoAvanzar)
{
    // The extra day comes before the shift, which matters at a month's end: 31 January 2024 plus
    // one month gives 29 February, but with the advance it gives 1 March.
    if (pBoAvanzar) pDtFecha += 1.0;
    char16_t unit = pChUnidad.unicode();
    if (unit >= u'a' && unit <= u'z') unit = char16_t(unit - 32);
    int year, month, day;
    switch (unit) {
    case u'D':
        return pDtFecha + pSmCantidad;
    case u'S':
        return pDtFecha + 7.0 * pSmCantidad;
    case u'M':
        DecodeDate(pDtFecha, year, month, day);
        return CodificaFecha(uint16_t(year), int16_t(month + pSmCantidad), uint16_t(day));
    case u'A':
    case u'Y':
        DecodeDate(pDtFecha, year, month, day);
        // 29 February 2024 plus one year gives 28 February 2025, through the clamp in
        // CodificaFecha.
        return CodificaFecha(uint16_t(year + pSmCantidad), int16_t(month), uint16_t(day));
    default:
        throw Exception(QStringLiteral("Unidad de Tiempo inválida para la función SumaAFecha"));
    }
}

uint16_t AnoFecha(TDateTime pDtFecha)
{
    int year, month, day;
    DecodeDate(pDtFecha, year, month, day);
    return uint16_t(year);
}

uint16_t MesFecha(TDateTime pDtFecha)
{
    int year, month, day;
    DecodeDate(pDtFecha, year, month, day);
    return uint16_t(month);
}

TDateTime PrimerDiaMes(TDateTime pDtFecha)
{
    int year, month, day;
    DecodeDate(pDtFecha, year, month, day);
    return EncodeDate(year, month, 1);
}

// Steps back one day from the first of the next month. 31 January 2024 moves to 29 February, then
// 1 February, then 31 January; the clamped day keeps the shift from skipping a month.
TDateTime UltimoDiaMes(TDateTime pDtFecha) { return PrimerDiaMes(SumaAFecha(pDtFecha, 1, QLatin1Char('m'), false)) - 1.0; }
