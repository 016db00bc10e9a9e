// The preview window of prepared pages, laid out as desktop PDF viewers do: the pages in one
// continuous scroll (PreviewPagesView: keys, wheel, Ctrl+wheel zoom), an outline pane that can
// be shown or hidden (page thumbnails and the report's groups), page navigation, zoom (100 % at
// start, page width, whole page, in and out, Ctrl+plus and Ctrl+minus), find text, print with
// printer choice and page setup, export to PDF, Excel (XLSX) and CSV, a quick export that
// repeats the last format into the last folder, save and open a prepared report. A report with
// a stamp shows it in a line above the pages, and "Verificar" (when the program offers a
// verifier) reads its data again and says whether it changed; a click, or Enter, on a printed
// row that the report explains opens the window of its bases (PreviewTraceDialog). Pages are
// shown, never edited. Export and save dialogs suggest the report's file name and open in the
// user's documents folder, later in the last folder used (kept with QSettings). Shown modally
// by TfrxReport::ShowPreparedReport; its operations are public so they can be driven without a
// display.
#pragma once

#include "platform/report/PdfExport.h"
#include "platform/report/PreparedReport.h"

#include <QDialog>
#include <functional>
#include <memory>

class PreviewTraceDialog;
class QPrinter;

class ReportPreview : public QDialog {
    Q_OBJECT
public:
    enum class ZoomMode { Factor, PageWidth, WholePage };
    enum class ExportFormat { Pdf, Xlsx, Csv };

    ReportPreview(PreparedReport& report, const PdfExportSettings& pdf, QWidget* parent = nullptr);
    ~ReportPreview() override;

    int pageCount() const;
    int currentPage() const;  // 0-based: the page that fills most of the view
    void setCurrentPage(int index);  // clamped to the pages there are; shows the page's top
    void firstPage();
    void previousPage();
    void nextPage();
    void lastPage();

    ZoomMode zoomMode() const;
    double zoom() const;  // 1.0 is the page's real size on the screen
    void setZoom(double factor);
    void setZoomMode(ZoomMode mode);
    void zoomIn();
    void zoomOut();

    bool outlineVisible() const;
    void setOutlineVisible(bool visible);

    // Finds the next line holding `text` (ignoring case) after the last one found, going to its
    // page and marking it; false when there is no further one (the next search starts over).
    bool find(const QString& text);
    QRectF foundBox() const;  // page mm; invalid when nothing is marked

    // The file name (without folder or extension) the dialogs suggest; characters a file name
    // cannot hold are replaced.
    void setSuggestedFileName(const QString& name);
    QString suggestedFileName() const;

    void printTo(QPrinter& printer);
    bool exportTo(ExportFormat format, const QString& path, QString* error);
    bool exportPdf(const QString& path, QString* error) { return exportTo(ExportFormat::Pdf, path, error); }
    bool saveTo(const QString& path, QString* error);
    bool openFrom(const QString& path, QString* error);
    // The row explained at yMm of page: opens its window (PreviewTraceDialog) and marks the
    // row; false when no explained row printed there.
    bool explainRow(int page, double yMm);
    // Enter: the row marked last (by a click or by find), else the first explained row in view.
    bool explainCurrentRow();
    PreviewTraceDialog* traceDialog() const;  // the window open; nullptr when none

    // The program's check of the shown report against its data ("Verificar"); without one the
    // button is not offered.
    using Verifier = std::function<TraceComparison(const PreparedReport& shown)>;
    void setVerifier(Verifier verifier);
    // Runs the verifier on the shown report: true with the comparison's text, or false with the
    // reason it could not (no stamp, the verifier's exception).
    bool verify(QString& message);
    // The stamp line above the pages; empty when the report has no stamp.
    QString stampLine() const;

    // Exports in the format last exported, into the folder last used, under the suggested name,
    // without asking; the first time it asks as "Exportar a PDF" does. False when nothing was
    // written (the message shown).
    bool quickExport();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void print();
    void pageSetup();
    void exportAsked(ExportFormat format);
    void saveAsked();
    void openAsked();
    void verifyAsked();
    void showError(const QString& message);
    void showMessage(int icon, const QString& title, const QString& message);  // icon: a QMessageBox::Icon

    class Private;
    std::unique_ptr<Private> d;
};
