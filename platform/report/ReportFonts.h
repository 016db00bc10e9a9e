// Fonts of a report in millimetres: the Qt font of a template font and its metrics, measured
// on a 1200 dpi device so that hinting plays no part and the screen, the printer and the PDF
// place text alike. "Arial" resolves through fontconfig to its metric twin (Liberation Sans).
// Used by the engine (line breaking, stretch) and by prepared reports (baselines).
#pragma once

#include "platform/report/ReportTemplate.h"

#include <QFont>
#include <QFontMetricsF>

QFont toQFont(const ReportFont& font);

class FontMetricsMm {
public:
    explicit FontMetricsMm(const ReportFont& font);

    double ascent() const { return ascent_; }
    double descent() const { return descent_; }
    double lineSpacing() const { return lineSpacing_; }
    double width(const QString& text) const { return metrics_.horizontalAdvance(text) * mmPerUnit_; }

private:
    QFontMetricsF metrics_;
    double mmPerUnit_;
    double ascent_, descent_, lineSpacing_;
};
