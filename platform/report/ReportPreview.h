// The preview window of prepared pages: page navigation, zoom (100 % at start, page width,
// whole page, in and out), find text, print with printer choice and page setup, export to
// PDF, save and open a prepared report. Pages are shown, never edited. Shown modally by
// TfrxReport::ShowPreparedReport; the navigation, zoom and find operations are public so they
// can be driven without a display.
#pragma once

#include "platform/report/PdfExport.h"
#include "platform/report/PreparedReport.h"

#include <QDialog>
#include <memory>

class QPrinter;

class ReportPreview : public QDialog {
    Q_OBJECT
public:
    enum class ZoomMode { Factor, PageWidth, WholePage };

    ReportPreview(PreparedReport& report, const PdfExportSettings& pdf, QWidget* parent = nullptr);
    ~ReportPreview() override;

    int pageCount() const;
    int currentPage() const;  // 0-based
    void setCurrentPage(int index);  // clamped to the pages there are
    void firstPage();
    void previousPage();
    void nextPage();
    void lastPage();

    ZoomMode zoomMode() const;
    double zoom() const;  // 1.0 is the page's real size on the screen
    void setZoom(double factor);
    void setZoomMode(ZoomMode mode);

    // Finds the next line holding `text` (ignoring case) after the last one found, going to its
    // page and marking it; false when there is no further one (the next search starts over).
    bool find(const QString& text);
    QRectF foundBox() const;  // page mm; invalid when nothing is marked

    void printTo(QPrinter& printer);
    bool exportPdf(const QString& path, QString* error);
    bool saveTo(const QString& path, QString* error);
    bool openFrom(const QString& path, QString* error);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void print();
    void pageSetup();
    void exportPdfAsked();
    void saveAsked();
    void openAsked();
    void showError(const QString& message);

    class Private;
    std::unique_ptr<Private> d;
};
