// Drawing prepared pages with QPainter.
#include "platform/report/PageRenderer.h"

#include "platform/report/ReportFonts.h"

#include <QPaintDevice>
#include <algorithm>
#include <vector>

namespace {

// Fonts smaller than this many device units to the em are drawn magnified (see draw).
constexpr double kMinEmUnits = 96;

// Frame lines of one pen, drawn in one call: a PDF then holds one path per pen and page rather
// than one per line, which keeps its content small and quick to write.
struct FrameLines {
    QRgb color = 0;
    float width = 0;
    std::vector<QLineF> lines;
};

void collectFrame(std::vector<FrameLines>& groups, const PreparedRect& r, double k, QPointF origin) {
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const FrameLines& g) { return g.color == r.frameColor && g.width == r.frameWidth; });
    if (group == groups.end()) group = groups.insert(groups.end(), FrameLines{r.frameColor, r.frameWidth, {}});
    const QRectF box(origin + r.rect.topLeft() * k, r.rect.size() * k);
    if (r.frameSides & FrameLeft) group->lines.emplace_back(box.topLeft(), box.bottomLeft());
    if (r.frameSides & FrameTop) group->lines.emplace_back(box.topLeft(), box.topRight());
    if (r.frameSides & FrameRight) group->lines.emplace_back(box.topRight(), box.bottomRight());
    if (r.frameSides & FrameBottom) group->lines.emplace_back(box.bottomLeft(), box.bottomRight());
}

void drawFrames(QPainter& painter, const std::vector<FrameLines>& groups, double k) {
    for (const FrameLines& group : groups) {
        QPen pen(QColor::fromRgba(group.color));
        pen.setWidthF(std::max(group.width * k, 0.0));
        pen.setCapStyle(Qt::SquareCap);
        painter.setPen(pen);
        painter.drawLines(group.lines.data(), int(group.lines.size()));
    }
}

}  // namespace

QRectF PageRenderer::textBox(const PreparedText& text) const {
    const PreparedFont& font = report_.font(text.font);
    const double width = FontMetricsMm(font.font).width(text.text);
    return {text.x, text.top, width, font.lineSpacing};
}

const QImage& PageRenderer::imageAsDrawn(int index) const {
    const QImage& image = report_.image(index);
    if (!opaqueImages_ || !image.hasAlphaChannel()) return image;
    if (flattened_.size() < size_t(report_.imageCount())) flattened_.resize(size_t(report_.imageCount()));
    QImage& flat = flattened_[size_t(index)];
    if (flat.isNull()) {
        flat = QImage(image.size(), QImage::Format_RGB32);
        flat.setDotsPerMeterX(image.dotsPerMeterX());
        flat.setDotsPerMeterY(image.dotsPerMeterY());
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }
    return flat;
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
        // Always the whole image, clipped to the part shown: a PDF then holds each image once
        // however many pages show it, whole or in part.
        const QImage& image = imageAsDrawn(i.image);
        if (i.source.isEmpty()) continue;
        const double sx = i.rect.width() / i.source.width(), sy = i.rect.height() / i.source.height();
        const QRectF whole(i.rect.left() - i.source.left() * sx, i.rect.top() - i.source.top() * sy, image.width() * sx,
                           image.height() * sy);
        const bool clipped = i.source != QRectF(image.rect());
        if (clipped) {
            painter.save();
            painter.setClipRect(box(i.rect), Qt::IntersectClip);
        }
        painter.drawImage(box(whole), image);
        if (clipped) painter.restore();
    }
    std::vector<FrameLines> frames;
    for (const PreparedRect& r : page.rects)
        if (r.frameSides != FrameNone) collectFrame(frames, r, k, origin);
    drawFrames(painter, frames, k);

    // Point sizes follow the device's own resolution; scale them to what k asks for. A device
    // rounds every glyph's advance to its units, which at a few units to the em (a screen at
    // small zooms) makes a line up to a tenth wider or narrower than the page laid it out:
    // such fonts are drawn magnified under a reducing transform instead, so lines keep their
    // laid-out width at any zoom. Printers and the PDF writer (1200 dpi) draw them as they are.
    const double deviceUnitsPerMm = painter.device()->logicalDpiY() / 25.4;
    const double fontScale = k / deviceUnitsPerMm;
    const double unitsPerPt = painter.device()->logicalDpiY() / 72.0;
    std::vector<QFont> fonts;
    std::vector<double> magnification;
    fonts.reserve(size_t(report_.fontCount()));
    magnification.reserve(size_t(report_.fontCount()));
    for (int f = 0; f < report_.fontCount(); ++f) {
        ReportFont scaled = report_.font(f).font;
        scaled.sizePt *= fontScale;
        const double emUnits = scaled.sizePt * unitsPerPt;
        const double m = emUnits > 0 && emUnits < kMinEmUnits ? kMinEmUnits / emUnits : 1.0;
        scaled.sizePt *= m;
        fonts.push_back(toQFont(scaled));
        magnification.push_back(m);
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
        const QPointF at = origin + QPointF(t.x, baseline) * k;
        const double m = magnification[size_t(t.font)];
        if (m == 1.0) {
            painter.drawText(at, t.text);
            continue;
        }
        const QTransform unmagnified = painter.transform();
        painter.translate(at);
        painter.scale(1 / m, 1 / m);
        painter.drawText(QPointF(), t.text);
        painter.setTransform(unmagnified);
    }
    painter.restore();
}
