// Images of the lookup dialog, drawn at run time so no binary is kept in the tree: the product
// logo of the branding panel and the glyphs of the dialog's buttons. Called only by the
// dialog's construction; needs a running QGuiApplication.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

// The product logo at the given size: a framed word mark on a light background.
QPixmap LogoQuorix(const QSize& size);

// 16 by 16 glyphs; Qt derives the disabled image from the normal one.
QIcon GlifoAceptar();   // a green check mark
QIcon GlifoCancelar();  // a red cross
QIcon GlifoAyuda();     // a blue question mark
QIcon GlifoBuscar();    // a hand-held magnifier
