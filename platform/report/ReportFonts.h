// Fonts of a report in millimetres: the Qt font of a template font and its metrics, measured
// on a 1200 dpi device so that hinting plays no part and the screen, the printer and the PDF
// place text alike. "Arial" resolves through fontconfig to its metric twin (Liberation Sans).
// Used by the engine (line breaking, stretch) and by prepared reports (baselines).
#pragma once

#include "platform/report/ReportTemplate.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>

QFont toQFont(const ReportFont& font);

class FontMetricsMm {
public:
    explicit FontMetricsMm(const ReportFont& font);

    double ascent() const { return ascent_; }
    double descent() const { return descent_; }
    double lineSpacing() const { return lineSpacing_; }
    // Width of a text on one line. Report cells repeat their texts ("0", dates, titles), so
    // widths are remembered: shaping a text costs far more than finding it again.
    double width(const QString& text) const;

private:
    static constexpr int kRememberedWidths = 8192;  // then the memory starts afresh
    QFontMetricsF metrics_;
    mutable QHash<QString, double> widths_;
    double mmPerUnit_;
    double ascent_, descent_, lineSpacing_;
};
