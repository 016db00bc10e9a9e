// The report texts of the data module's unit: one module-wide text per report variable, written
// by the per-employee figures on every cursor move of the employee selection and handed
// unchanged to the report by the variable callback; and the flag that makes the next cursor
// move reload the column titles. All empty when the module is loaded; UI thread only.
#pragma once

#include <QString>
#include <array>

extern QString QRLblNomEmpl;
extern QString QRLblValSuel;
extern QString QRLblValProv;
extern QString QRLblNom01, QRLblNom02, QRLblNom03, QRLblNom04, QRLblNom05;
extern QString QRLblNom06, QRLblNom07, QRLblNom08, QRLblNom09, QRLblNom10;
extern QString QRLblVal01, QRLblVal02, QRLblVal03, QRLblVal04, QRLblVal05, QRLblVal06;
extern QString QRLblVal07, QRLblVal08, QRLblVal09, QRLblVal10, QRLblVal11;
extern QString QRLblDiaTrab;
extern QString QRLblFecReti;

extern bool gBoCargarTitulos;

// The titles and values by position: element 0 is QRLblNom01 / QRLblVal01.
extern const std::array<QString*, 10> kQRLblNom;
extern const std::array<QString*, 11> kQRLblVal;

// A report text by its variable name ("QRLblVal04"); nullptr for any other name.
QString* ReportTextByName(const QString& name);

// Empties every report text (module unload).
void LimpiarTextosReporte();
