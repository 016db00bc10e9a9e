// Laying out, drawing and scrolling the preview's pages.
#include "platform/report/PreviewPagesView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtMath>

#include <algorithm>

namespace {

// Stacks the pages in one tall document measured in pixels and shows the part the scroll bars
// point at. reload() sums the page heights in mm; pageTop() turns a sum into a pixel row, and
// pageAt() searches the other way. Scroll bar moves, whether from keys, the wheel or code, arrive
// in scrollContentsBy(), which works out the current page and repaints. After the report changes,
// reload() must run before anything else here, since the sums are indexed by the report's page
// numbers.
constexpr int kLineStep = 40;     // pixels per arrow key press
constexpr int kPageOverlap = 30;  // pixels of the last screen kept in view by PgDn

}  // namespace

PreviewPagesView::PreviewPagesView(const PreparedReport& report, QWidget* parent)
    : QAbstractScrollArea(parent), report_(report), renderer_(report) {
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(kLineStep);
    horizontalScrollBar()->setSingleStep(kLineStep);
    reload();
}

void PreviewPagesView::reload() {
    // Holds one entry more than there are pages: entry 0 is 0, and the last is the height of all
    // pages together.
    topsMm_.assign(1, 0.0);
    widestMm_ = 0;
    for (int i = 0; i < report_.pageCount(); ++i) {
        const QSizeF size = report_.pageSize(i);
        topsMm_.push_back(topsMm_.back() + size.height());
        widestMm_ = std::max(widestMm_, size.width());
    }
    current_ = 0;
    highlightPage_ = -1;
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

QSize PreviewPagesView::room() const { return viewport()->size() - QSize(2 * kGap, 2 * kGap); }

qint64 PreviewPagesView::pageTop(int page) const {
    // Rounding is applied to the sum in mm, not page by page, so errors do not add up over a long
    // report. At 96 dpi and zoom 1, the second of two A4 pages starts at 12 + 12 + 1122 = 1146.
    return kGap + qint64(page) * kGap + qint64(std::floor(topsMm_[size_t(page)] * k()));
}

int PreviewPagesView::pageAt(qint64 y) const {
    int low = 0, high = std::max(0, report_.pageCount() - 1);
    while (low < high) {
        // Rounded up so that the search ends: with low 3 and high 4, rounding down would try 3 for
        // ever. A page's slot begins with the gap above it, and rows past the end give the last
        // page.
        const int mid = (low + high + 1) / 2;
        if (pageTop(mid) - kGap <= y) low = mid;
        else high = mid - 1;
    }
    return low;
}

QRect PreviewPagesView::pageRect(int page) const {
    if (page < 0 || page >= report_.pageCount()) return {};
    const QSizeF size = report_.pageSize(page) * k();
    const int width = qCeil(size.width()), height = qCeil(size.height());
    const int contentWidth = qCeil(widestMm_ * k()) + 2 * kGap;
    // Centres the page in the wider of document and view, so narrow pages line up under the widest
    // one; the left border never falls below kGap.
    const int left = std::max(kGap, (std::max(contentWidth, viewport()->width()) - width) / 2);
    return QRect(left - horizontalScrollBar()->value(), int(pageTop(page) - verticalScrollBar()->value()), width, height);
}

void PreviewPagesView::updateScrollBars() {
    const int pages = report_.pageCount();
    const qint64 height = pages ? pageTop(pages - 1) + qCeil(report_.pageSize(pages - 1).height() * k()) + kGap : 0;
    const int width = qCeil(widestMm_ * k()) + 2 * kGap;
    const QSize view = viewport()->size();
    verticalScrollBar()->setPageStep(view.height());
    // Scroll bars count in int, hence the clamp. A smaller range can also pull the value back,
    // which runs scrollContentsBy() before this returns.
    verticalScrollBar()->setRange(0, int(std::clamp<qint64>(height - view.height(), 0, INT_MAX)));
    horizontalScrollBar()->setPageStep(view.width());
    horizontalScrollBar()->setRange(0, std::max(0, width - view.width()));
}

void PreviewPagesView::setZoom(double zoom, QPoint anchor) {
    if (report_.pageCount() == 0 || qFuzzyCompare(zoom, zoom_)) {
        zoom_ = zoom;
        updateScrollBars();
        viewport()->update();
        return;
    }
    // The document point under the anchor, as a page and mm on it, stays under the anchor.
    const qint64 y = verticalScrollBar()->value() + anchor.y();
    const int page = pageAt(y);
    // The zoom must be above 0, as k() divides here. At 96 dpi with A4 pages, row 1158 is 12
    // pixels into the second page, 3.175 mm; at zoom 2 that page starts at 2269, so the point
    // moves to row 2293.
    const double mm = double(y - pageTop(page)) / k();
    const double xFraction = (horizontalScrollBar()->value() + anchor.x()) / std::max(1.0, widestMm_ * k() + 2 * kGap);
    const int keep = current_;
    zoom_ = zoom;
    updateScrollBars();
    // Holds updateCurrentPage() back until both bars are set, so a half-finished position does not
    // choose the page.
    placing_ = true;
    verticalScrollBar()->setValue(int(pageTop(page) + qRound64(mm * k()) - anchor.y()));
    horizontalScrollBar()->setValue(qRound(xFraction * (widestMm_ * k() + 2 * kGap)) - anchor.x());
    placing_ = false;
    if (anchor.isNull() && keep != current_) {
        current_ = keep;
        Q_EMIT currentPageChanged(current_);
    }
    updateCurrentPage();
    viewport()->update();
}

void PreviewPagesView::showPage(int page, double mm) {
    if (report_.pageCount() == 0) return;
    page = std::clamp(page, 0, report_.pageCount() - 1);
    placing_ = true;
    // At 0 mm the gap above the page stays visible. Near the end the bar may stop short of the
    // page's top, so placing_ keeps the page asked for from losing to the one above it.
    verticalScrollBar()->setValue(int(pageTop(page) + qRound64(mm * k()) - (mm > 0 ? 0 : kGap)));
    placing_ = false;
    if (page != current_) {
        current_ = page;
        Q_EMIT currentPageChanged(page);
    }
    viewport()->update();
}

void PreviewPagesView::setHighlight(int page, QRectF boxMm) {
    highlightPage_ = page;
    highlight_ = boxMm;
    viewport()->update();
}

void PreviewPagesView::updateCurrentPage() {
    if (placing_ || report_.pageCount() == 0) return;
    // The page that fills most of the view; the upper one of equals.
    const qint64 top = verticalScrollBar()->value(), bottom = top + viewport()->height();
    int best = pageAt(top);
    qint64 bestArea = -1;
    for (int p = best; p < report_.pageCount() && pageTop(p) < bottom; ++p) {
        const qint64 pageBottom = pageTop(p) + qCeil(report_.pageSize(p).height() * k());
        const qint64 seen = std::min(bottom, pageBottom) - std::max(top, pageTop(p));
        // A strict comparison keeps the upper page on a tie. With A4 at 96 dpi and an 800 pixel
        // view scrolled to 700, the first page shows 435 rows and the second 354, so the first
        // wins.
        if (seen > bestArea) best = p, bestArea = seen;
    }
    if (best != current_) {
        current_ = best;
        Q_EMIT currentPageChanged(best);
    }
}

void PreviewPagesView::scrollContentsBy(int, int) {
    updateCurrentPage();
    viewport()->update();
}

void PreviewPagesView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void PreviewPagesView::paintEvent(QPaintEvent* event) {
    if (report_.pageCount() == 0) return;
    QPainter painter(viewport());
    const qint64 top = verticalScrollBar()->value();
    for (int p = pageAt(top); p < report_.pageCount(); ++p) {
        const QRect sheet = pageRect(p);
        if (sheet.top() > viewport()->height()) break;
        // Skipping pages outside the area to repaint spares unpacking them.
        if (!sheet.intersects(event->rect())) continue;
        painter.fillRect(sheet.translated(3, 3), QColor(0, 0, 0, 90));
        painter.fillRect(sheet, Qt::white);
        renderer_.draw(painter, p, k(), sheet.topLeft(), p == highlightPage_ ? highlight_ : QRectF());
    }
}

void PreviewPagesView::scrollBy(int dy) { verticalScrollBar()->setValue(verticalScrollBar()->value() + dy); }

void PreviewPagesView::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const int screen = std::max(kLineStep, viewport()->height() - kPageOverlap);
    // No horizontal range means the pages fit the width, which frees Left and Right to turn pages.
    const bool turnsPages = horizontalScrollBar()->maximum() == 0;
    switch (event->key()) {
    case Qt::Key_Down: scrollBy(kLineStep); break;
    case Qt::Key_Up: scrollBy(-kLineStep); break;
    case Qt::Key_PageDown:
        if (ctrl) showPage(current_ + 1);
        else scrollBy(screen);
        break;
    case Qt::Key_PageUp:
        if (ctrl) showPage(current_ - 1);
        else scrollBy(-screen);
        break;
    case Qt::Key_Space: scrollBy(shift ? -screen : screen); break;
    case Qt::Key_Home:
        verticalScrollBar()->setValue(0);
        horizontalScrollBar()->setValue(0);
        break;
    case Qt::Key_End: verticalScrollBar()->setValue(verticalScrollBar()->maximum()); break;
    case Qt::Key_Left:
        if (turnsPages) showPage(current_ - 1);
        else horizontalScrollBar()->setValue(horizontalScrollBar()->value() - kLineStep);
        break;
    case Qt::Key_Right:
        if (turnsPages) showPage(current_ + 1);
        else horizontalScrollBar()->setValue(horizontalScrollBar()->value() + kLineStep);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter: Q_EMIT enterPressed(); break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    event->accept();
}

void PreviewPagesView::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        // One wheel notch is 120, so 240 gives 2 steps and -120 gives -1. A smaller turn gives 0
        // and asks for nothing, yet is accepted and does not scroll.
        const int steps = event->angleDelta().y() / 120;
        if (steps != 0) Q_EMIT zoomRequested(steps, event->position().toPoint());
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

int PreviewPagesView::pageAtPoint(QPoint viewPos, QPointF& mm) const {
    if (report_.pageCount() == 0) return -1;
    const int page = pageAt(verticalScrollBar()->value() + viewPos.y());
    const QRect sheet = pageRect(page);
    // pageAt() looks at the row alone, so a point in a gap or beside the sheet is turned away
    // here, leaving mm untouched.
    if (!sheet.contains(viewPos)) return -1;
    mm = QPointF(viewPos - sheet.topLeft()) / k();
    return page;
}

void PreviewPagesView::mousePressEvent(QMouseEvent* event) {
    QPointF mm;
    // Other buttons count as no page, so they reach the base class just as clicks on the grey do.
    const int page = event->button() == Qt::LeftButton ? pageAtPoint(event->position().toPoint(), mm) : -1;
    if (page < 0) return QAbstractScrollArea::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    Q_EMIT clickedAt(page, mm);
    event->accept();
}
