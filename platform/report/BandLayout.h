// Lays out one band for printing: evaluates its texts, breaks them into lines, grows stretched
// objects, shifts the objects below a grown one, finds the band's height, reaches MaxHeight
// objects down to the band's bottom, and finally emits rectangles, images and text lines into
// a prepared page. One instance per run; its buffers are reused band after band.
#pragma once

#include "platform/report/ExpressionEvaluator.h"
#include "platform/report/PreparedReport.h"
#include "platform/report/ReportFonts.h"
#include "platform/report/ReportTemplate.h"

#include <QHash>
#include <memory>
#include <vector>

class BandLayout {
public:
    // Space between a text's box and its lines, mm.
    static constexpr double kGapX = 0.5;
    static constexpr double kGapY = 0.3;

    BandLayout(PreparedReport& output, const ExpressionEvaluator& evaluator);

    // Lays the band out; returns its height in mm.
    double layout(const ReportBand& band);
    // Emits the last laid-out band with its top-left corner at `origin` (page mm).
    void emit(PreparedPage& page, QPointF origin) const;

private:
    struct Line {
        QString text;
        double width = 0;
    };
    struct Laid {
        const ReportObject* object = nullptr;
        QRectF rect;
        int font = -1;
        int image = -1;
        std::vector<Line> lines;
    };
    void measureText(Laid& laid);
    // Appends the lines of text; false when a word wider than the box had to be broken between
    // characters (never, when breakWords is false: the word then stands alone on its line).
    bool breakLines(const QString& text, const FontMetricsMm& metrics, double width, bool wrap, std::vector<Line>& lines,
                    bool breakWords = true) const;
    // Whether lines of font `font` lie inside the laid-out box.
    bool linesFit(const Laid& laid, int font, const std::vector<Line>& lines) const;
    // Lays out a text that does not fit its box by the object's TextFit.
    void fitText(Laid& laid, const QString& text);
    int fontIndexOf(const ReportFont& font);
    void shiftObjects();
    void emitText(const Laid& laid, PreparedPage& page, QPointF origin) const;
    void emitPicture(const Laid& laid, PreparedPage& page, QPointF origin) const;
    const FontMetricsMm& metrics(int font) const { return *metrics_[size_t(font)]; }

    PreparedReport& output_;
    const ExpressionEvaluator& evaluator_;
    QHash<const ReportObject*, int> objectFonts_;
    std::vector<std::unique_ptr<FontMetricsMm>> metrics_;  // by pool font index
    const ReportBand* band_ = nullptr;
    double height_ = 0;
    std::vector<Laid> laid_;
};
