// The code combo (see QsCmbCodigo.h).
#include "host/framework/QsCmbCodigo.h"

// Pairs items with Codigos by position alone; each lookup checks its index against the list it did
// not come from, since the two can differ in length.
TQsCmbCodigo::TQsCmbCodigo(QWidget* parent) : QComboBox(parent) {}

QString TQsCmbCodigo::CodigoActual() const {
    const int index = currentIndex();
    return index >= 0 && index < Codigos.size() ? Codigos.at(index) : QString();
}

bool TQsCmbCodigo::SeleccionarCodigo(const QString& code) {
    const int index = Codigos.indexOf(code);
    if (index < 0 || index >= count()) return false;
    setCurrentIndex(index);
    return true;
}

void TQsCmbCodigo::Limpiar() {
    clear();
    Codigos.clear();
}
