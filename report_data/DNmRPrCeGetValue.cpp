// The report's variable callback: the engine asks for the value of each report variable it
// prints; the current company, the user, the program code and the report texts of the record
// being printed. Called by the report engine during frxRRPrCe's runs; raises nothing.
#include "report_data/DNmRPrCe.h"

#include "host/framework/Application.h"
#include "report_data/ReportTexts.h"
#include "report_window/UNmRPrCe.h"

void TDtmNmRPrCe::frxRRPrCeGetValue(const QString& VarName, Variant& Value) {
    if (VarName == u"gSmCodEmpr") {
        Value = Variant::fromInteger(Application()->Tag);
    } else if (VarName == u"gStCodUsua") {
        if (FrmNmRPrCe != nullptr) Value = Variant(FrmNmRPrCe->CodiUsua());
    } else if (VarName == u"gStNomProg") {
        Value = Variant(QStringLiteral("QNmRprce"));
    } else if (const QString* texto = ReportTextByName(VarName)) {
        Value = Variant(*texto);
    }
}
