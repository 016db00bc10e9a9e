// The dialog's plain message box and its test receiver (see MensajeCaptura.h).
#include "lookup/MensajeCaptura.h"

#include "host/framework/Application.h"

#include <QApplication>
#include <QMessageBox>

namespace {
// Returns a reference to the single stored receiver, so the setter's assignment is what the next
// message sees; it starts empty, which selects the box.
std::function<void(const QString&)>& receptor() {
    static std::function<void(const QString&)> instance;
    return instance;
}
}  // namespace

void MostrarMensajeCaptura(const QString& pStMensaje) {
    if (receptor()) {
        receptor()(pStMensaje);
        return;
    }
    // Parented to the active window, the dialog when it has focus, so the box stays above it.
    QMessageBox box(QMessageBox::NoIcon, Application()->Title, pStMensaje, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

void SetReceptorMensajesCaptura(std::function<void(const QString&)> receiver) { receptor() = std::move(receiver); }
