// The widget that shows one prepared page at the preview's zoom, with the find mark. Owned by
// ReportPreview, which tells it the page, zoom and mark.
#pragma once

#include "platform/report/PageRenderer.h"

#include <QWidget>

class PreviewPageView : public QWidget {
    Q_OBJECT
public:
    PreviewPageView(const PreparedReport& report, QWidget* parent = nullptr);

    void showPage(int page, double zoom, QRectF highlight);
    // Device units per mm at zoom 1: the page at its real size on this screen.
    double unitsPerMmAtFullSize() const { return logicalDpiX() / 25.4; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int kBorder = 12;  // pixels of grey around the page
    const PreparedReport& report_;
    PageRenderer renderer_;
    int page_ = -1;
    double zoom_ = 1;
    QRectF highlight_;
};
