// Layout of one band: text measurement and line breaking, stretch, shift, band height and the
// emission of the laid-out objects into a prepared page.
#include "platform/report/BandLayout.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr double kEpsilon = 0.01;  // mm: template positions are rounded to 0.1

// An invalid QColor still reports opaque black from rgba(), so a missing colour is turned into 0,
// fully transparent.
QRgb rgbaOrNone(const QColor& color) { return color.isValid() ? color.rgba() : 0; }

}  // namespace

BandLayout::BandLayout(PreparedReport& output, const ExpressionEvaluator& evaluator)
    : output_(output), evaluator_(evaluator) {}

double BandLayout::layout(const ReportBand& band) {
    band_ = &band;
    // The entries and the capacity of their line vectors survive from the previous band, so the
    // loop resets rect, image and lines; without that, an earlier record's picture or text would
    // be emitted again.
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
    // Shifting needs every text's grown height, and the band height needs the shifted bottoms, so
    // this order must stay.
    shiftObjects();
    height_ = band.height;
    if (band.stretched)
        for (const Laid& laid : laid_) height_ = std::max(height_, laid.rect.bottom());
    // Runs once the height is final. Objects are only lengthened here, and this growth pushes
    // nothing else down.
    for (Laid& laid : laid_)
        if (laid.object->stretchMode == StretchMode::MaxHeight && laid.rect.bottom() < height_) laid.rect.setBottom(height_);
    return height_;
}

// The vector follows the output's font indexes and may hold null gaps. Growing it moves the
// pointers, not the FontMetricsMm objects, so references obtained from metrics() stay valid.
int BandLayout::fontIndexOf(const ReportFont& font) {
    const int index = output_.fontIndex(font);
    if (size_t(index) >= metrics_.size()) metrics_.resize(size_t(index) + 1);
    if (!metrics_[size_t(index)]) metrics_[size_t(index)] = std::make_unique<FontMetricsMm>(font);
    return index;
}

void BandLayout::measureText(Laid& laid) {
    const ReportObject& object = *laid.object;
    // Caches the designed font by object address, so template objects must stay alive and keep
    // their font during the run. A size reduced by fitText goes only into laid.font, and the next
    // record starts from the designed size again.
    auto found = objectFonts_.constFind(&object);
    if (found == objectFonts_.cend()) found = objectFonts_.insert(&object, fontIndexOf(object.font));
    laid.font = *found;
    const FontMetricsMm& m = metrics(laid.font);
    const double width = std::max(0.0, laid.rect.width() - 2 * kGapX);
    const QString text = evaluator_.evaluate(object.expression());
    breakLines(text, m, width, object.wordWrap, laid.lines);
    // Only boxes of fixed height are fitted; a stretching one grows below instead. The result of
    // breakLines is not needed, since linesFit checks both directions.
    if (object.stretchMode == StretchMode::None && object.fit != TextFit::Overflow && !linesFit(laid, laid.font, laid.lines))
        fitText(laid, text);
    if (object.stretchMode != StretchMode::None) {
        // Three lines at a spacing of 4 mm need 12 + 0.6 = 12.6 mm. The designed height is the
        // lower limit, so short text does not shrink the box.
        const double needed = double(laid.lines.size()) * m.lineSpacing() + 2 * kGapY;
        laid.rect.setHeight(std::max(laid.rect.height(), needed));
    }
}

bool BandLayout::linesFit(const Laid& laid, int font, const std::vector<Line>& lines) const {
    const double width = laid.rect.width() - 2 * kGapX;
    for (const Line& line : lines)
        if (line.width > width + kEpsilon) return false;
    // A centred block may use the box's whole height; the others start or end kGapY inside it.
    const double block = double(lines.size()) * metrics(font).lineSpacing();
    // With a 10 mm box and a spacing of 3.3 mm, three lines take 9.9 mm: they fit when centred,
    // but not at top or bottom, where 9.7 mm remain.
    const double room = laid.object->vAlign == VAlign::Center ? laid.rect.height() : laid.rect.height() - kGapY;
    return block <= room + kEpsilon;
}

// Sizes are tried in quarter points, from the designed size down to the object's smallest.
void BandLayout::fitText(Laid& laid, const QString& text) {
    constexpr double kStep = 0.25;
    const ReportObject& object = *laid.object;
    const double width = std::max(0.0, laid.rect.width() - 2 * kGapX);
    const double designed = object.font.sizePt;
    // A minimum above the designed size would otherwise make the last resort enlarge the text.
    const double smallest = std::min(designed, object.minFontSizePt);
    auto sized = [&](double size) {
        ReportFont font = object.font;
        font.sizePt = size;
        return fontIndexOf(font);
    };
    std::vector<Line> lines;
    // Works on a scratch vector and changes laid only on success. Since words may not be broken
    // here, a size at which some word is wider than the box fails when wrapping.
    auto tryAt = [&](double size, bool wrap) {
        const int font = sized(size);
        lines.clear();
        if (!breakLines(text, metrics(font), width, wrap, lines, false) || !linesFit(laid, font, lines)) return false;
        laid.font = font;
        laid.lines = lines;
        return true;
    };

    // On its own lines at a smaller size: start from the size at which the widest line would fit.
    double widest = 0;
    for (const Line& line : laid.lines) widest = std::max(widest, line.width);
    double start = designed - kStep;
    // At 10 pt, with a 50 mm line and 39 mm of room, 7.8 pt is rounded down to 7.75 and the larger
    // sizes are skipped. With word wrap on, the measured lines are already wrapped and say nothing
    // about the full width, so the search starts one step below the designed size.
    if (!object.wordWrap && widest > 0) start = std::min(start, std::floor(designed * width / widest / kStep) * kStep);
    for (double size = start; size >= smallest - kEpsilon; size -= kStep)
        if (tryAt(size, false)) return;
    // Wrapped at blanks, at the largest size that fits.
    for (double size = designed; size >= smallest - kEpsilon; size -= kStep)
        if (tryAt(size, true)) return;

    // No size fitted and the lines of the designed size are still here; both fallbacks append, so
    // they must go first.
    laid.lines.clear();
    if (object.fit == TextFit::Figure) {
        laid.font = sized(designed);
        const FontMetricsMm& m = metrics(laid.font);
        const double hash = m.width(QStringLiteral("#"));
        // A figure is replaced whole, because a cut one would read as a different number. With 39
        // mm of room and a 2 mm sign this gives 19 signs, and at least one in the narrowest box.
        const QString fill(std::max(1, int((width + kEpsilon) / hash)), QLatin1Char('#'));
        laid.lines.push_back({fill, m.width(fill)});
        return;
    }
    laid.font = sized(smallest);
    const FontMetricsMm& m = metrics(laid.font);
    breakLines(text, m, width, true, laid.lines);
    bool dropped = false;
    for (; laid.lines.size() > 1 && !linesFit(laid, laid.font, laid.lines); dropped = true) laid.lines.pop_back();
    // Without dropped lines the text is complete and needs no ellipsis. This return also protects
    // back() below when an empty text produced no lines.
    if (!dropped) return;
    Line& last = laid.lines.back();
    QString cut = last.text;
    while (!cut.isEmpty() && m.width(cut + QChar(0x2026)) > width + kEpsilon) cut.chop(1);
    last.text = cut + QChar(0x2026);
    // The width must match the shortened text, because emitText aligns by it.
    last.width = m.width(last.text);
}

// Explicit line breaks always; with wrapping, words move to the next line when they do not
// fit, and a word wider than the box is broken between characters (or, without breakWords,
// stands alone on its line).
bool BandLayout::breakLines(const QString& text, const FontMetricsMm& m, double width, bool wrap,
                            std::vector<Line>& lines, bool breakWords) const {
    // Empty text yields no lines at all, whereas an empty paragraph inside a text yields a blank
    // line that still takes up height.
    if (text.isEmpty()) return true;
    bool whole = true;
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (QString paragraph : paragraphs) {
        if (paragraph.endsWith(QLatin1Char('\r'))) paragraph.chop(1);
        const double paragraphWidth = m.width(paragraph);
        if (!wrap || paragraphWidth <= width + kEpsilon) {
            lines.push_back({paragraph, paragraphWidth});
            continue;
        }
        QString current;
        double currentWidth = 0;
        // Runs of blanks collapse to one here, while a paragraph that fits was stored above with
        // its blanks untouched.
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
            if (!breakWords) {
                current = word;
                currentWidth = m.width(word);
                // The overlong word becomes the current line; the next word no longer fits beside
                // it and pushes it out.
                whole = whole && currentWidth <= width + kEpsilon;
                continue;
            }
            for (const QChar ch : word) {
                const QString longer = current + ch;
                // The check for an empty line puts at least one character on each, even at zero
                // width. With 3 mm characters and 10 mm of room, "abcdefgh" gives "abc" and "def",
                // and "gh" stays current so the next word can join it. A word that fits alone
                // passes through unbroken.
                if (!current.isEmpty() && m.width(longer) > width + kEpsilon) {
                    lines.push_back({current, m.width(current)});
                    current = ch;
                    whole = false;
                } else {
                    current = longer;
                }
            }
            currentWidth = m.width(current);
        }
        if (!current.isEmpty()) lines.push_back({current, currentWidth});
    }
    return whole;
}

// Objects are visited from the top down, so an object above has already moved when the ones
// below it look at it. Only objects that grew or moved push others down.
void BandLayout::shiftObjects() {
    // Indexes are sorted rather than laid_ itself, so emit keeps the template's order of objects.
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
            // Objects designed at the same height stand side by side and do not push each other.
            if (aboveDesign.top() >= design.top() - kEpsilon) continue;
            if (aboveDesign.right() <= design.left() + kEpsilon || aboveDesign.left() >= design.right() - kEpsilon) continue;
            const double bottom = above.rect.bottom();
            if (bottom <= aboveDesign.bottom() + kEpsilon) continue;
            // Say the upper object was designed to end at 5 and now ends at 9, and this one starts
            // at 7. Always moves it by the growth, 4, to 11 and keeps the 2 mm gap; WhenOverlapped
            // moves it by 2, to 9, just clear of the overlap. The largest shift wins; shifts are
            // not added up.
            if (mode == ShiftMode::Always && aboveDesign.bottom() <= design.top() + kEpsilon)
                shift = std::max(shift, bottom - aboveDesign.bottom());
            else if (mode == ShiftMode::WhenOverlapped)
                shift = std::max(shift, bottom - design.top());
        }
        laid.rect.translate(0, shift);
    }
}

void BandLayout::emit(PreparedPage& page, QPointF origin) const {
    // Must come before the objects: emitText takes the last entry of page.bands as its band. The
    // band passed to layout() must still exist, as its name is read here.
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
        // A bottom block hangs from the lower edge, so its own last baseline would tell nothing
        // about overflow; its lines are counted from the top instead. In a 10 mm box with spacing
        // 4 and ascent 3, top alignment keeps two lines (7.3 mm; a third needs 11.3), while a
        // centred block keeps three, from -1 to a baseline at 10.
        const double top = object.vAlign == VAlign::Center ? blockTop(lines) : box.top() + kGapY;
        return top + double(lines - 1) * spacing + m.ascent() <= box.bottom() + kEpsilon;
    };
    size_t kept = 1;
    while (kept < laid.lines.size() && lastBaselineFits(kept + 1)) ++kept;
    double y = blockTop(kept);

    const int band = int(page.bands.size() - 1);
    // The step sits in the loop header so that skipped blank lines still move y down. The y stored
    // is the top of the line, not its baseline.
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
    // An opaque picture gets a white background, and background and frame are printed even when
    // the field holds no image.
    if (!object.transparent || object.frameSides != FrameNone)
        page.rects.push_back({box, object.transparent ? 0u : 0xffffffffu, rgbaOrNone(object.frameColor),
                              float(object.frameWidthMm), object.frameSides});
    if (laid.image < 0) return;

    const QImage& image = output_.image(laid.image);
    // An image without a resolution counts as 96 dpi, so 96 pixels become 25.4 mm.
    const double dotsPerMm = image.dotsPerMeterX() > 0 ? image.dotsPerMeterX() / 1000.0 : 96 / 25.4;
    QSizeF size(image.width() / dotsPerMm, image.height() / dotsPerMm);
    if (object.stretchImage) {
        const QSizeF fitted = size.scaled(box.size(), object.keepAspectRatio ? Qt::KeepAspectRatio : Qt::IgnoreAspectRatio);
        size = fitted;
    }
    const QPointF corner = object.center ? box.center() - QPointF(size.width() / 2, size.height() / 2) : box.topLeft();
    const QRectF target(corner, size);
    // An image larger than the box is cropped to it, on both sides if centred.
    const QRectF visible = target.intersected(box);
    if (visible.isEmpty()) return;
    const double sx = image.width() / target.width(), sy = image.height() / target.height();
    // The visible part is converted back to image pixels. A 1000 pixel image 100 mm wide, centred
    // in a 60 mm box, loses 20 mm on each side, so the source starts at pixel 200 and is 600 wide.
    const QRectF source((visible.left() - target.left()) * sx, (visible.top() - target.top()) * sy,
                        visible.width() * sx, visible.height() * sy);
    page.images.push_back({visible, source, laid.image});
}
