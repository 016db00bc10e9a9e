// The one drawing routine of prepared pages, shared by the screen preview, the printer and the
// PDF writer: fills, images, frame lines and text lines, in that order, at a given scale.
// Fonts are sized for the device the painter draws on, so points stay points at any zoom.
#pragma once

#include "platform/report/PreparedReport.h"

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <vector>

class PageRenderer {
public:
    explicit PageRenderer(const PreparedReport& report) : report_(report) {}

    // Draws page `index` with its top-left corner at `origin` (device units), `unitsPerMm`
    // device units to the millimetre. `highlight` (page mm) is drawn as a find mark when valid.
    void draw(QPainter& painter, int index, double unitsPerMm, QPointF origin = {}, QRectF highlight = {}) const;

    // The box of a text line on its page, mm (for find marks).
    QRectF textBox(const PreparedText& text) const;

    // With opaque images, images with an alpha channel are drawn flattened onto white, so the
    // output holds no transparency (the PDF export's setting). Off by default.
    void setOpaqueImages(bool opaque) { opaqueImages_ = opaque; }
    // Pooled image `index` as this renderer draws it.
    const QImage& imageAsDrawn(int index) const;

private:
    const PreparedReport& report_;
    bool opaqueImages_ = false;
    mutable std::vector<QImage> flattened_;  // by pool index; null until first drawn
};
