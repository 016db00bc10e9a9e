// The trace of a report run: for each printed contract, the base rows its figures were computed
// from (concept code and name, base value, liquidation date), where each one went by the
// placement rule (the salary base, the concept's own column, or "OTROS" with its sum; a row
// replaced by a later row of the same concept is marked so), the provision value, and a digest
// of every value read for it. The figures come from the run's own reads: TienePropa files each
// base row as it places it, the after-scroll event closes the contract with its printed texts,
// and the data band takes the contract when it prints: its entry and lines are made then, so
// the run holds one contract at a time. The run hands the trace, the lines of the "Bases" table
// and the run's digest to its prepared report.
#pragma once

#include "platform/report/ReportTable.h"
#include "platform/report/ReportTrace.h"
#include "platform/rtl/DateTime.h"
#include "report_data/DNmRPrCe.h"
#include "report_data/UbicacionBase.h"

#include <QCryptographicHash>
#include <QList>
#include <QString>
#include <vector>

class TrazaBases {
public:
    // What the contract's row shows besides its bases, read by the after-scroll event.
    struct DatosContrato {
        QString identificacion;  // cod_empl as the report prints it
        QString nombre;          // QRLblNomEmpl
        QString indActi, fecIngr, fecDeja;  // as read
        double dias = 0;    // the worked days the server answered
    };

    // A run starts: the concept columns and the salary concept it places the bases by.
    void iniciarCorrida(const QList<AConce*>& conceptos, int codSuel);

    // TienePropa found the provision of a contract (its first row).
    void empezarContrato(double codEmpl, const QString& nroCont, double valProv, TDateTime fecLiqu);
    // A base row of the contract, as TienePropa placed it.
    void base(int codConc, const QString& nomConc, double valBase, TDateTime fecLiqu, UbicacionBase lugar);
    // The after-scroll event wrote the row's texts of the contract last started.
    void cerrarContrato(const DatosContrato& datos);
    // The after-scroll event starts on another record: no contract is closed until it is.
    void descartar() { cerrado_ = false; }

    // The data band of the contract last closed printed: it joins the run's trace. Returns the
    // key its band is marked with.
    QString impreso();

    // Hands the run's trace (entries, and the "Bases" table of their lines) to report, and
    // returns the digest of every value the run read (run values, then each printed contract's).
    QString entregar(PreparedReport& report, const QStringList& valoresCorrida);

    static const QString kTablaBases;  // "Bases"

private:
    struct Base {
        int codConc = 0;
        QString nomConc;
        double valBase = 0;
        TDateTime fecLiqu = 0;
        UbicacionBase lugar;
        bool reemplazada = false;
    };
    struct Contrato {
        double codEmpl = 0;
        QString nroCont;
        double valProv = 0;
        TDateTime fecProv = 0;
        std::vector<Base> bases;
        DatosContrato datos;
        TraceFigures cifras;
    };

    std::vector<PreparedCell> linea(const Contrato& contrato, const Base& base) const;
    TraceEntry entrada(const Contrato& contrato, int primeraLinea) const;
    static QString clave(const Contrato& contrato);
    QString columna(const UbicacionBase& lugar) const;
    QByteArray resumen(const Contrato& contrato) const;

    struct Columna {
        int16_t codConc;
        QString titulo;
    };
    std::vector<Columna> columnas_;  // the run's concept columns, "OTROS" last
    int codSuel_ = 0;
    Contrato actual_;
    bool cerrado_ = false;
    PreparedTrace traza_;   // the entries of the contracts printed so far
    PreparedRows lineas_;   // and their lines of the "Bases" table
};
