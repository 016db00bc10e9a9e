// Storage of the module-wide report texts and the titles flag (see ReportTexts.h), and their
// lookup by variable name for the report's variable callback.
#include "report_data/ReportTexts.h"

#include <QHash>

// Keeps one global text per report variable and offers two routes to it: by position through the
// pointer arrays, and by name through an index built from them. Both lead to the global itself
// rather than a copy, so a value written by either route is what the next lookup reads.
QString QRLblNomEmpl;
QString QRLblValSuel;
QString QRLblValProv;
QString QRLblNom01, QRLblNom02, QRLblNom03, QRLblNom04, QRLblNom05;
QString QRLblNom06, QRLblNom07, QRLblNom08, QRLblNom09, QRLblNom10;
QString QRLblVal01, QRLblVal02, QRLblVal03, QRLblVal04, QRLblVal05, QRLblVal06;
QString QRLblVal07, QRLblVal08, QRLblVal09, QRLblVal10, QRLblVal11;
QString QRLblDiaTrab;
QString QRLblFecReti;

bool gBoCargarTitulos = false;

// Position carries meaning: buildIndex derives each variable name from it, so the pointers must
// stay in numeric order.
const std::array<QString*, 10> kQRLblNom = {&QRLblNom01, &QRLblNom02, &QRLblNom03, &QRLblNom04, &QRLblNom05,
                                            &QRLblNom06, &QRLblNom07, &QRLblNom08, &QRLblNom09, &QRLblNom10};
const std::array<QString*, 11> kQRLblVal = {&QRLblVal01, &QRLblVal02, &QRLblVal03, &QRLblVal04,
                                            &QRLblVal05, &QRLblVal06, &QRLblVal07, &QRLblVal08,
                                            &QRLblVal09, &QRLblVal10, &QRLblVal11};

namespace {

QHash<QString, QString*> buildIndex() {
    QHash<QString, QString*> index{{QStringLiteral("QRLblNomEmpl"), &QRLblNomEmpl},
                                   {QStringLiteral("QRLblValSuel"), &QRLblValSuel},
                                   {QStringLiteral("QRLblValProv"), &QRLblValProv},
                                   {QStringLiteral("QRLblDiaTrab"), &QRLblDiaTrab},
                                   {QStringLiteral("QRLblFecReti"), &QRLblFecReti}};
    // The number is padded to two digits: i = 0 gives "QRLblNom01" and i = 9 gives "QRLblNom10".
    for (size_t i = 0; i < kQRLblNom.size(); ++i)
        index.insert(QStringLiteral("QRLblNom%1").arg(i + 1, 2, 10, QChar(u'0')), kQRLblNom[i]);
    for (size_t i = 0; i < kQRLblVal.size(); ++i)
        index.insert(QStringLiteral("QRLblVal%1").arg(i + 1, 2, 10, QChar(u'0')), kQRLblVal[i]);
    return index;
}

}  // namespace

QString* ReportTextByName(const QString& name) {
    // Built on the first call and then kept; it holds addresses, so changing a text never requires
    // rebuilding it.
    static const QHash<QString, QString*> index = buildIndex();
    return index.value(name, nullptr);
}

// Clears the texts in place, so pointers already handed out stay valid; gBoCargarTitulos keeps its
// value.
void LimpiarTextosReporte() {
    for (QString* text : {&QRLblNomEmpl, &QRLblValSuel, &QRLblValProv, &QRLblDiaTrab, &QRLblFecReti}) text->clear();
    for (QString* text : kQRLblNom) text->clear();
    for (QString* text : kQRLblVal) text->clear();
}
