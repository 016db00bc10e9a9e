// The one drawing routine of prepared pages, shared by the screen preview, the printer and the
// PDF writer: fills, images, frame lines and text lines, in that order, at a given scale.
// Fonts are sized for the device the painter draws on, so points stay points at any zoom.
#pragma once

#include "platform/report/PreparedReport.h"

#include <QPainter>
#include <QRectF>

class PageRenderer {
public:
    explicit PageRenderer(const PreparedReport& report) : report_(report) {}

    // Draws page `index` with its top-left corner at `origin` (device units), `unitsPerMm`
    // device units to the millimetre. `highlight` (page mm) is drawn as a find mark when valid.
    void draw(QPainter& painter, int index, double unitsPerMm, QPointF origin = {}, QRectF highlight = {}) const;

    // The box of a text line on its page, mm (for find marks).
    QRectF textBox(const PreparedText& text) const;

private:
    const PreparedReport& report_;
};
