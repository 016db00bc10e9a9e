// The notes component of a report window: names the form (`Forma`) and the title under which
// the host files notes about it (`TituloForma`). Non-visual; the base report form owns one.
#pragma once

#include <QObject>
#include <QString>

class TQNotas : public QObject {
    Q_OBJECT
public:
    explicit TQNotas(QObject* owner = nullptr) : QObject(owner) {}

    QString TituloForma;
    QString Forma;
};
