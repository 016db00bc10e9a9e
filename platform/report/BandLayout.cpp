// Layout of one band: text measurement and line breaking, stretch, shift, band height and the
// emission of the laid-out objects into a prepared page.
#include "platform/report/BandLayout.h"

#include <algorithm>
#include <numeric>

namespace {

constexpr double kEpsilon = 0.01;  // mm: template positions are rounded to 0.1

QRgb rgbaOrNone(const QColor& color) { return color.isValid() ? color.rgba() : 0; }

}  // namespace

BandLayout::BandLayout(PreparedReport& output, const ExpressionEvaluator& evaluator)
    : output_(output), evaluator_(evaluator) {}

double BandLayout::layout(const ReportBand& band) {
    band_ = &band;
    laid_.resize(band.objects.size());
    for (size_t i = 0; i < band.objects.size(); ++i) {
        Laid& laid = laid_[i];
        laid.object = band.objects[i].get();
        laid.rect = laid.object->rect;
        laid.image = -1;
        laid.lines.clear();
        if (laid.object->kind == ReportObject::Text) {
            measureText(laid);
        } else if (const ReportDataset* source = evaluator_.dataset(laid.object->datasetName)) {
            const QByteArray bytes = source->fieldBytes(laid.object->fieldName);
            if (!bytes.isEmpty()) laid.image = output_.imageIndex(bytes);
        }
    }
    shiftObjects();
    height_ = band.height;
    if (band.stretched)
        for (const Laid& laid : laid_) height_ = std::max(height_, laid.rect.bottom());
    for (Laid& laid : laid_)
        if (laid.object->stretchMode == StretchMode::MaxHeight && laid.rect.bottom() < height_) laid.rect.setBottom(height_);
    return height_;
}

void BandLayout::measureText(Laid& laid) {
    const ReportObject& object = *laid.object;
    auto found = objectFonts_.constFind(&object);
    if (found == objectFonts_.cend()) {
        const int font = output_.fontIndex(object.font);
        if (size_t(font) >= metrics_.size()) metrics_.resize(size_t(font) + 1);
        if (!metrics_[size_t(font)]) metrics_[size_t(font)] = std::make_unique<FontMetricsMm>(object.font);
        found = objectFonts_.insert(&object, font);
    }
    laid.font = *found;
    const FontMetricsMm& m = metrics(laid.font);
    const double width = std::max(0.0, laid.rect.width() - 2 * kGapX);
    breakLines(evaluator_.evaluate(object.expression()), m, width, object.wordWrap, laid.lines);
    if (object.stretchMode != StretchMode::None) {
        const double needed = double(laid.lines.size()) * m.lineSpacing() + 2 * kGapY;
        laid.rect.setHeight(std::max(laid.rect.height(), needed));
    }
}

// Explicit line breaks always; with wrapping, words move to the next line when they do not
// fit, and a word wider than the box is broken between characters.
void BandLayout::breakLines(const QString& text, const FontMetricsMm& m, double width, bool wrap,
                            std::vector<Line>& lines) const {
    if (text.isEmpty()) return;
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (QString paragraph : paragraphs) {
        if (paragraph.endsWith(QLatin1Char('\r'))) paragraph.chop(1);
        const double whole = m.width(paragraph);
        if (!wrap || whole <= width + kEpsilon) {
            lines.push_back({paragraph, whole});
            continue;
        }
        QString current;
        double currentWidth = 0;
        for (const QString& word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString candidate = current.isEmpty() ? word : current + QLatin1Char(' ') + word;
            const double candidateWidth = m.width(candidate);
            if (candidateWidth <= width + kEpsilon) {
                current = candidate;
                currentWidth = candidateWidth;
                continue;
            }
            if (!current.isEmpty()) lines.push_back({current, currentWidth});
            current.clear();
            for (const QChar ch : word) {
                const QString longer = current + ch;
                if (!current.isEmpty() && m.width(longer) > width + kEpsilon) {
                    lines.push_back({current, m.width(current)});
                    current = ch;
                } else {
                    current = longer;
                }
            }
            currentWidth = m.width(current);
        }
        if (!current.isEmpty()) lines.push_back({current, currentWidth});
    }
}

// Objects are visited from the top down, so an object above has already moved when the ones
// below it look at it. Only objects that grew or moved push others down.
void BandLayout::shiftObjects() {
    std::vector<size_t> order(laid_.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return laid_[a].object->rect.top() < laid_[b].object->rect.top(); });
    for (size_t i = 0; i < order.size(); ++i) {
        Laid& laid = laid_[order[i]];
        const QRectF design = laid.object->rect;
        const ShiftMode mode = laid.object->shiftMode;
        if (mode == ShiftMode::Never) continue;
        double shift = 0;
        for (size_t j = 0; j < i; ++j) {
            const Laid& above = laid_[order[j]];
            const QRectF aboveDesign = above.object->rect;
            if (aboveDesign.top() >= design.top() - kEpsilon) continue;
            if (aboveDesign.right() <= design.left() + kEpsilon || aboveDesign.left() >= design.right() - kEpsilon) continue;
            const double bottom = above.rect.bottom();
            if (bottom <= aboveDesign.bottom() + kEpsilon) continue;
            if (mode == ShiftMode::Always && aboveDesign.bottom() <= design.top() + kEpsilon)
                shift = std::max(shift, bottom - aboveDesign.bottom());
            else if (mode == ShiftMode::WhenOverlapped)
                shift = std::max(shift, bottom - design.top());
        }
        laid.rect.translate(0, shift);
    }
}

void BandLayout::emit(PreparedPage& page, QPointF origin) const {
    page.bands.push_back({output_.bandNameIndex(band_->name), float(origin.y()), float(height_)});
    for (const Laid& laid : laid_) {
        if (laid.object->kind == ReportObject::Text)
            emitText(laid, page, origin);
        else
            emitPicture(laid, page, origin);
    }
}

void BandLayout::emitText(const Laid& laid, PreparedPage& page, QPointF origin) const {
    const ReportObject& object = *laid.object;
    const QRectF box = laid.rect.translated(origin);
    if (object.fill.isValid() || object.frameSides != FrameNone)
        page.rects.push_back({box, rgbaOrNone(object.fill), rgbaOrNone(object.frameColor), float(object.frameWidthMm),
                              object.frameSides});
    if (laid.lines.empty()) return;

    // Lines whose baseline falls below the box are cut off; the first line always prints. A
    // centred block moves up as it grows, so its lines are counted where they will stand.
    const FontMetricsMm& m = metrics(laid.font);
    const double spacing = m.lineSpacing();
    const auto blockTop = [&](size_t lines) {
        if (object.vAlign == VAlign::Center) return box.top() + (box.height() - double(lines) * spacing) / 2;
        if (object.vAlign == VAlign::Bottom) return box.bottom() - kGapY - double(lines) * spacing;
        return box.top() + kGapY;
    };
    const auto lastBaselineFits = [&](size_t lines) {
        const double top = object.vAlign == VAlign::Center ? blockTop(lines) : box.top() + kGapY;
        return top + double(lines - 1) * spacing + m.ascent() <= box.bottom() + kEpsilon;
    };
    size_t kept = 1;
    while (kept < laid.lines.size() && lastBaselineFits(kept + 1)) ++kept;
    double y = blockTop(kept);

    const int band = int(page.bands.size() - 1);
    for (size_t i = 0; i < kept; ++i, y += spacing) {
        const Line& line = laid.lines[i];
        if (line.text.isEmpty()) continue;
        double x = box.left() + kGapX;
        if (object.hAlign == HAlign::Center) x = box.left() + (box.width() - line.width) / 2;
        if (object.hAlign == HAlign::Right) x = box.right() - kGapX - line.width;
        page.texts.push_back({float(x), float(y), laid.font, object.textColor.rgba(), band, line.text});
    }
}

void BandLayout::emitPicture(const Laid& laid, PreparedPage& page, QPointF origin) const {
    const ReportObject& object = *laid.object;
    const QRectF box = laid.rect.translated(origin);
    if (!object.transparent || object.frameSides != FrameNone)
        page.rects.push_back({box, object.transparent ? 0u : 0xffffffffu, rgbaOrNone(object.frameColor),
                              float(object.frameWidthMm), object.frameSides});
    if (laid.image < 0) return;

    const QImage& image = output_.image(laid.image);
    const double dotsPerMm = image.dotsPerMeterX() > 0 ? image.dotsPerMeterX() / 1000.0 : 96 / 25.4;
    QSizeF size(image.width() / dotsPerMm, image.height() / dotsPerMm);
    if (object.stretchImage) {
        const QSizeF fitted = size.scaled(box.size(), object.keepAspectRatio ? Qt::KeepAspectRatio : Qt::IgnoreAspectRatio);
        size = fitted;
    }
    const QPointF corner = object.center ? box.center() - QPointF(size.width() / 2, size.height() / 2) : box.topLeft();
    const QRectF target(corner, size);
    const QRectF visible = target.intersected(box);
    if (visible.isEmpty()) return;
    const double sx = image.width() / target.width(), sy = image.height() / target.height();
    const QRectF source((visible.left() - target.left()) * sx, (visible.top() - target.top()) * sy,
                        visible.width() * sx, visible.height() * sy);
    page.images.push_back({visible, source, laid.image});
}
