// Painting one prepared page in the preview.
#include "platform/report/PreviewPageView.h"

#include <QPaintEvent>
#include <QtMath>

// Shows one page as a white sheet with a shadow inside a border. showPage stores page, zoom and
// mark and sizes the widget; paintEvent draws from those values with the same scale, so the two
// must agree.
PreviewPageView::PreviewPageView(const PreparedReport& report, QWidget* parent)
    : QWidget(parent), report_(report), renderer_(report) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Dark);
}

void PreviewPageView::showPage(int page, double zoom, QRectF highlight) {
    page_ = page;
    zoom_ = zoom;
    highlight_ = highlight;
    // A page out of range leaves just the border, 24 x 24. At 96 dpi and zoom 1, A4 gives 794 x
    // 1123 plus 24 each way: 818 x 1147.
    QSize size(2 * kBorder, 2 * kBorder);
    if (page_ >= 0 && page_ < report_.pageCount()) {
        const PreparedPage& p = report_.page(page_);
        const double k = unitsPerMmAtFullSize() * zoom_;
        size += QSize(qCeil(p.width * k), qCeil(p.height * k));
    }
    setFixedSize(size);
    update();
}

void PreviewPageView::paintEvent(QPaintEvent*) {
    if (page_ < 0 || page_ >= report_.pageCount()) return;
    QPainter painter(this);
    const PreparedPage& page = report_.page(page_);
    const double k = unitsPerMmAtFullSize() * zoom_;
    const QRectF sheet(kBorder, kBorder, page.width * k, page.height * k);
    painter.fillRect(sheet.translated(3, 3), QColor(0, 0, 0, 90));
    painter.fillRect(sheet, Qt::white);
    renderer_.draw(painter, page_, k, sheet.topLeft(), highlight_);
}
