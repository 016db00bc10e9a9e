// The preview's pages in one continuous scroll, as desktop PDF viewers show them: pages one
// under the other with a grey gap, only the visible ones drawn. Keys: arrows, PgUp/PgDn,
// Space and Shift+Space scroll across pages; Home/End and Ctrl+Home/End go to the start and the
// end; Ctrl+PgUp/PgDn to the previous and next page; Left/Right turn pages when the page is no
// wider than the view. The wheel scrolls; Ctrl+wheel asks the preview to zoom. The current page
// is the one that fills most of the view. A click on a page, and Enter, ask the preview to
// explain the row there (or the row marked). Owned by ReportPreview, which sets the zoom and
// the find mark.
#pragma once

#include "platform/report/PageRenderer.h"

#include <QAbstractScrollArea>
#include <vector>

class PreviewPagesView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit PreviewPagesView(const PreparedReport& report, QWidget* parent = nullptr);

    // Lays the pages out again (after the report changed).
    void reload();
    // Sets the zoom, keeping the document point under `anchor` (view pixels; the view's top
    // left corner when null) where it is.
    void setZoom(double zoom, QPoint anchor = {});
    double zoom() const { return zoom_; }
    // Device units per mm at zoom 1: the page at its real size on this screen.
    double unitsPerMmAtFullSize() const { return logicalDpiX() / 25.4; }
    // The room a page has at the view's current size, pixels (less the gaps).
    QSize room() const;

    int currentPage() const { return current_; }
    // Scrolls so that the page starts at the view's top, `mm` below the page's top edge.
    void showPage(int page, double mm = 0);
    void setHighlight(int page, QRectF boxMm);
    // Where a page is drawn in the view, pixels (for tests and the find mark).
    QRect pageRect(int page) const;
    // The page under a view point and the point on it, mm; page -1 when there is none.
    int pageAtPoint(QPoint viewPos, QPointF& mm) const;

    static constexpr int kGap = 12;  // pixels of grey around and between the pages

Q_SIGNALS:
    void currentPageChanged(int page);
    // Ctrl+wheel: zoom in (steps > 0) or out, about the point under the mouse.
    void zoomRequested(int steps, QPoint anchor);
    // A left click on a page, at mm from its top-left corner.
    void clickedAt(int page, QPointF mm);
    // Enter or Return.
    void enterPressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    double k() const { return unitsPerMmAtFullSize() * zoom_; }
    qint64 pageTop(int page) const;  // document pixels
    int pageAt(qint64 y) const;      // the page whose slot holds document row y
    void updateScrollBars();
    void updateCurrentPage();
    void scrollBy(int dy);

    const PreparedReport& report_;
    PageRenderer renderer_;
    std::vector<double> topsMm_;  // sum of the heights of the pages above, mm
    double widestMm_ = 0;
    double zoom_ = 1;
    int current_ = 0;
    bool placing_ = false;  // showPage is scrolling: the page asked for is the current one
    int highlightPage_ = -1;
    QRectF highlight_;
};
