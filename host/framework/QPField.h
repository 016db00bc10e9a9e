// The lookup button: a flat tool button that carries the configuration of one lookup (query
// lines, fields to return, returned values, column titles, dialog caption) and the remote
// connection the lookup runs on. The base report form gives every lookup button on the window
// the window's connection when the window is created; the module's lookup launch reads the
// rest.
#pragma once

#include <QStringList>
#include <QToolButton>

class SDCOMConnection;

class TQPField : public QToolButton {
    Q_OBJECT
public:
    explicit TQPField(QWidget* parent = nullptr);

    QStringList SQL;        // the lookup query, one line each
    QStringList Variables;  // names of the result fields to return, in order
    QStringList Valores;    // values of the accepted row, one per line of Variables
    QStringList Titulos;    // column titles, one per result field; empty: field names
    QString Titulo;         // caption of the lookup dialog
    SDCOMConnection* Conexion = nullptr;  // not owned
    int Tag = 0;            // 0: show the full result at once; otherwise start with query by example
};
