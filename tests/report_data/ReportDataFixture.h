// What the report tests share: the module loaded in-process as the host loads it (the load
// entry's steps, so the data module, the report window and the lookup dialog exist with their
// unit globals), over the real application server on the tests' demo database; the window's
// fields filled as a user fills them; the employee selection made through the
// query-by-example button's query; report runs whose preview writes a PDF into the test's own
// directory; and the messages the user would see in the error box, collected.
#pragma once

#include "DemoDatabase.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

class TDtmNmRPrCe;
class TFrmNmRPrCe;

class ReportDataTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads the module for company empresa through protocolo ("embedded", "http", or
    // "embedded-fallas" for injected faults) on servidor (a database, or "host:port" for http;
    // the tests' demo database when empty). SetUp loads company 1 over "embedded".
    void cargar(int empresa, const QString& protocolo = QStringLiteral("embedded"), const QString& servidor = {});

    TFrmNmRPrCe* ventana() const;
    TDtmNmRPrCe* datos() const;

    // The window's period and codes, as typed (mes 0: no month selected).
    void parametros(int mes, const QString& ano, const QString& prototipo, const QString& provision);
    // Selects the contracts of empresa, plus condicion (program text starting with " and ").
    void seleccionar(int empresa, const QString& condicion = {});
    // Moves the selection to one contract (its events compute the report texts); asserts it is
    // there.
    void irAContrato(double empleado, const QString& contrato);

    // Runs the report from the preview button (or disparador) with the preview writing to a
    // fresh PDF; returns the messages shown meanwhile.
    QStringList lanzar(const std::function<void()>& disparador = {});
    // The PDF of the last run (may not exist when the run failed).
    QString pdf() const { return pdf_; }

    // The messages shown since the last call.
    QStringList mensajes();

private:
    QTemporaryDir dir_;
    QString pdf_;
    int corridas_ = 0;
    QStringList mensajes_;
};

// The report texts of the current record by variable name, as the report callback gives them.
QString textoReporte(const QString& variable);
