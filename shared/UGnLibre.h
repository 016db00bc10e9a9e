// Calendar arithmetic on the platform's dates (days since 1899-12-30, fraction = time of day):
// building a date from a month that may lie outside 1..12, leap years, shifting by days,
// weeks, months or years, and the first and last day of a month. The report window presets
// its period with MesFecha/AnoFecha; validation takes the month end with UltimoDiaMes.
#pragma once

#include "platform/rtl/DateTime.h"

#include <cstdint>

// The date at midnight of a year, a month that may lie outside 1..12 (carried into the year)
// and a day clamped to the month's end (29..31 in February, 31 in 30-day months). A date still
// impossible (day 0, a day above 31, a year out of range) raises the date encoding error.
TDateTime CodificaFecha(uint16_t pWoAno, int16_t pSmMes, uint16_t pWoDia);

bool EsBisiesto(uint16_t pWoAno);

// The date shifted by pSmCantidad units: "D" days, "S" weeks (time of day kept), "M" months,
// "A" or "Y" years (time of day dropped), any letter case. With pBoAvanzar the date first
// advances one day. Any other unit raises "Unidad de Tiempo inválida para la función SumaAFecha".
TDateTime SumaAFecha(TDateTime pDtFecha, int16_t pSmCantidad, QChar pChUnidad, bool pBoAvanzar);

uint16_t AnoFecha(TDateTime pDtFecha);
uint16_t MesFecha(TDateTime pDtFecha);
TDateTime PrimerDiaMes(TDateTime pDtFecha);
TDateTime UltimoDiaMes(TDateTime pDtFecha);
