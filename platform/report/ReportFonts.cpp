// Template fonts as Qt fonts, and their metrics in millimetres.
#include "platform/report/ReportFonts.h"

#include <QImage>

namespace {

constexpr int kMeasureDpi = 1200;

const QPaintDevice* measuringDevice() {
    // Built once and kept for the life of the program, so the returned pointer stays valid. One
    // pixel is enough: nothing is drawn, and metrics need just its resolution, 1200 / 0.0254 =
    // 47244 dots per metre.
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_Mono);
        const int dotsPerMeter = qRound(kMeasureDpi / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return &device;
}

}  // namespace

QFont toQFont(const ReportFont& font) {
    QFont result(font.family);
    result.setPointSizeF(font.sizePt);
    result.setBold(font.style & ReportFont::Bold);
    result.setItalic(font.style & ReportFont::Italic);
    result.setUnderline(font.style & ReportFont::Underline);
    result.setHintingPreference(QFont::PreferNoHinting);
    return result;
}

// One device unit is 25.4 / 1200 mm, about 0.0212, so an advance of 600 units is 12.7 mm.
FontMetricsMm::FontMetricsMm(const ReportFont& font)
    : metrics_(toQFont(font), measuringDevice()), mmPerUnit_(25.4 / kMeasureDpi) {
    ascent_ = metrics_.ascent() * mmPerUnit_;
    descent_ = metrics_.descent() * mmPerUnit_;
    lineSpacing_ = metrics_.lineSpacing() * mmPerUnit_;
}

double FontMetricsMm::width(const QString& text) const {
    const auto known = widths_.constFind(text);
    if (known != widths_.cend()) return *known;
    // Emptied before the insert, so the hash holds at most kRememberedWidths texts; a text dropped
    // here is simply measured again.
    if (widths_.size() >= kRememberedWidths) widths_.clear();
    const double mm = metrics_.horizontalAdvance(text) * mmPerUnit_;
    widths_.insert(text, mm);
    return mm;
}
