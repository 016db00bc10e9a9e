// Run-time drawing of the lookup dialog's logo and button glyphs (see CapturaImagenes.h).
#include "lookup/CapturaImagenes.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// A transparent square canvas with antialiasing on, handed to draw and returned as an icon.
template <class Draw>
QIcon glifo(Draw draw) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    // Painting must finish before the pixmap is handed to the icon, because a pixmap should not be
    // shared while a painter is active on it.
    painter.end();
    return QIcon(pixmap);
}

}  // namespace

QPixmap LogoQuorix(const QSize& size) {
    QPixmap pixmap(size);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 1.5 inset leaves room for the frame's pen, half of whose 1.5 width falls outside the
    // outline. The dialog's 138 by 48 logo gives an area of 135 by 45, from which the remaining
    // proportions follow.
    const QRectF area(1.5, 1.5, size.width() - 3.0, size.height() - 3.0);

    QLinearGradient fondo(area.topLeft(), area.bottomLeft());
    fondo.setColorAt(0.0, QColor(235, 242, 255));
    fondo.setColorAt(1.0, QColor(190, 210, 245));
    painter.setPen(QPen(QColor(0, 0, 128), 1.5));
    painter.setBrush(fondo);
    painter.drawRoundedRect(area, 6, 6);

    // A ring with a tail (the initial) beside the word mark.
    const qreal diametro = area.height() * 0.62;
    // For that area the diameter is 27.9, and the ring spans x 11.4 to 39.3, centred vertically.
    const QRectF anillo(area.left() + area.height() * 0.22, area.center().y() - diametro / 2, diametro, diametro);
    // Without this the ellipse would be filled with the background gradient still set as brush.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(200, 30, 30), diametro * 0.18, Qt::SolidLine, Qt::RoundCap));
    painter.drawEllipse(anillo);
    // The tail starts inside the ring and ends just past the corner of its bounding box, so it
    // crosses the stroke at the lower right.
    painter.drawLine(anillo.center() + QPointF(diametro * 0.18, diametro * 0.18),
                     anillo.bottomRight() + QPointF(diametro * 0.08, diametro * 0.08));

    QFont letra(QStringLiteral("Arial"));
    letra.setBold(true);
    // The cast truncates, 22.5 becoming 22. Qt rejects a pixel size of zero, so the logo needs a
    // height of at least 5.
    letra.setPixelSize(int(area.height() * 0.5));
    painter.setFont(letra);
    painter.setPen(QColor(0, 0, 128));
    const QRectF texto(anillo.right() + area.height() * 0.15, area.top(), area.right() - anillo.right(), area.height());
    painter.drawText(texto, Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("uoriX"));
    painter.end();
    return pixmap;
}

QIcon GlifoAceptar() {
    return glifo([](QPainter& p) {
        // The round join matters because both strokes form one path that turns at its lowest
        // point.
        p.setPen(QPen(QColor(0, 140, 0), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath marca;
        marca.moveTo(2.5, 8.5);
        marca.lineTo(6.5, 12.5);
        marca.lineTo(13.5, 3.5);
        p.drawPath(marca);
    });
}

QIcon GlifoCancelar() {
    return glifo([](QPainter& p) {
        p.setPen(QPen(QColor(200, 0, 0), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
    });
}

QIcon GlifoAyuda() {
    return glifo([](QPainter& p) {
        QFont letra(QStringLiteral("Arial"));
        letra.setBold(true);
        letra.setPixelSize(15);
        p.setFont(letra);
        p.setPen(QColor(0, 0, 200));
        p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
    });
}

QIcon GlifoBuscar() {
    return glifo([](QPainter& p) {
        // The handle, held from the lower left, then the lens.
        p.setPen(QPen(QColor(150, 90, 40), 3.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(2.5, 13.5), QPointF(7.0, 9.0));
        p.setPen(QPen(QColor(60, 60, 60), 1.6));
        p.setBrush(QColor(190, 225, 255));
        // Drawn last, the lens covers the handle's upper end, so the two meet without a gap.
        p.drawEllipse(QRectF(6.5, 1.5, 8.0, 8.0));
    });
}
