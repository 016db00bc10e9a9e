// Drawing prepared pages with QPainter.
#include "platform/report/PageRenderer.h"

#include "platform/report/ReportFonts.h"

#include <QPaintDevice>
#include <vector>

namespace {

void drawFrame(QPainter& painter, const PreparedRect& r, double k, QPointF origin) {
    QPen pen(QColor::fromRgba(r.frameColor));
    pen.setWidthF(std::max(r.frameWidth * k, 0.0));
    pen.setCapStyle(Qt::SquareCap);
    painter.setPen(pen);
    const QRectF box(origin + r.rect.topLeft() * k, r.rect.size() * k);
    if (r.frameSides & FrameLeft) painter.drawLine(box.topLeft(), box.bottomLeft());
    if (r.frameSides & FrameTop) painter.drawLine(box.topLeft(), box.topRight());
    if (r.frameSides & FrameRight) painter.drawLine(box.topRight(), box.bottomRight());
    if (r.frameSides & FrameBottom) painter.drawLine(box.bottomLeft(), box.bottomRight());
}

}  // namespace

QRectF PageRenderer::textBox(const PreparedText& text) const {
    const PreparedFont& font = report_.font(text.font);
    const double width = FontMetricsMm(font.font).width(text.text);
    return {text.x, text.top, width, font.lineSpacing};
}

void PageRenderer::draw(QPainter& painter, int index, double k, QPointF origin, QRectF highlight) const {
    const PreparedPage& page = report_.page(index);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    auto box = [&](const QRectF& mm) { return QRectF(origin + mm.topLeft() * k, mm.size() * k); };

    painter.setPen(Qt::NoPen);
    for (const PreparedRect& r : page.rects)
        if (qAlpha(r.fill) != 0) painter.fillRect(box(r.rect), QColor::fromRgba(r.fill));
    if (highlight.isValid()) painter.fillRect(box(highlight), QColor(255, 230, 0));
    for (const PreparedImage& i : page.images) {
        // A whole image is drawn as itself, so a PDF holds it once however many pages show it.
        const QImage& image = report_.image(i.image);
        if (i.source == QRectF(image.rect()))
            painter.drawImage(box(i.rect), image);
        else
            painter.drawImage(box(i.rect), image, i.source);
    }
    for (const PreparedRect& r : page.rects)
        if (r.frameSides != FrameNone) drawFrame(painter, r, k, origin);

    // Point sizes follow the device's own resolution; scale them to what k asks for.
    const double deviceUnitsPerMm = painter.device()->logicalDpiY() / 25.4;
    const double fontScale = k / deviceUnitsPerMm;
    std::vector<QFont> fonts;
    fonts.reserve(size_t(report_.fontCount()));
    for (int f = 0; f < report_.fontCount(); ++f) {
        ReportFont scaled = report_.font(f).font;
        scaled.sizePt *= fontScale;
        fonts.push_back(toQFont(scaled));
    }
    int currentFont = -1;
    QRgb currentColor = 0;
    for (const PreparedText& t : page.texts) {
        if (t.font != currentFont) {
            painter.setFont(fonts[size_t(t.font)]);
            currentFont = t.font;
        }
        if (t.color != currentColor) {
            painter.setPen(QColor::fromRgba(t.color));
            currentColor = t.color;
        }
        const double baseline = t.top + report_.font(t.font).ascent;
        painter.drawText(origin + QPointF(t.x, baseline) * k, t.text);
    }
    painter.restore();
}
