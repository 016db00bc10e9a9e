// The launch of a lookup: from a lookup button's configuration (query lines, fields to return,
// column titles, caption, connection) to the single lookup dialog shown modally, and back to
// the values of the accepted row in the button's Valores. Called by the report window's lookup
// click handlers; always works on the dialog instance Captura.
#pragma once

#include <QString>
#include <QStringList>

class SDCOMConnection;
class TQPField;

// Starts the lookup configured on pBoton; true when the user accepted a row.
bool AbrirCaptura(TQPField* pBoton);

// Loads the dialog with one lookup, runs it modally and hands the accepted values back in
// pSlValores (left as it was when nothing was collected). The other lists are only read.
// Errors of the server or of the query-by-example component propagate to the caller.
bool EjecutarCaptura(SDCOMConnection* pCnServidor, const QStringList& pSlSQL, const QStringList& pSlVariables,
                     QStringList& pSlValores, const QStringList& pSlTitulos, const QString& pStTitulo);

// True when a line of the query holds the letters WHERE in any letter case, also inside a
// longer word: the query-by-example component then appends its conditions with AND.
bool ConsultaTieneWhere(const QStringList& pSlSQL);
