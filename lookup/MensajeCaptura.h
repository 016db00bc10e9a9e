// The lookup dialog's configuration messages ("[Error en TITULOS]...", "[Error en VARIABLES]...")
// go through MostrarMensajeCaptura: a plain message box with an OK button, or, while a test
// has installed a receiver, that receiver alone (so offscreen tests count them without a
// blocking box). Used only by the dialog.
#pragma once

#include <QString>

#include <functional>

void MostrarMensajeCaptura(const QString& pStMensaje);

// Replaces the message box with receiver; an empty function restores the box.
void SetReceptorMensajesCaptura(std::function<void(const QString&)> receiver);
