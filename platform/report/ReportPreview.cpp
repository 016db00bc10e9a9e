// The preview window: toolbar, outline pane, continuous page view, navigation, zoom, find,
// print, exports, quick export, save, open.
#include "platform/report/ReportPreview.h"

#include "platform/report/CsvExport.h"
#include "platform/report/PageRenderer.h"
#include "platform/report/PreviewFiles.h"
#include "platform/report/PreviewOutline.h"
#include "platform/report/PreviewPagesView.h"
#include "platform/report/PreviewTraceDialog.h"
#include "platform/report/XlsxExport.h"
#include "platform/rtl/Exception.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPageSize>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kPreparedFilter = QStringLiteral("Informe preparado (*.qxp)");
constexpr double kZoomStep = 1.25;
constexpr double kMinZoom = 0.1, kMaxZoom = 8.0;
const QSize kFrameRoom(16, 48);  // left for the window manager's frame and title bar
constexpr int kOutlineWidth = 190;
constexpr int kStatusMs = 8000;

struct FormatInfo {
    ReportPreview::ExportFormat format;
    const char* suffix;
    const char* caption;  // of the action and the dialog
    const char* filter;
    const char* name;     // for messages
};

// The suffix is also the value under which the last export format is remembered and matched again,
// so changing one makes the quick export forget that choice. The first entry is what info() falls
// back to.
const FormatInfo kFormats[] = {
    {ReportPreview::ExportFormat::Pdf, "pdf", "Exportar a PDF", "Documento PDF (*.pdf)", "PDF"},
    {ReportPreview::ExportFormat::Xlsx, "xlsx", "Exportar a Excel", "Libro de Excel (*.xlsx)", "Excel"},
    {ReportPreview::ExportFormat::Csv, "csv", "Exportar a CSV", "Texto separado (*.csv)", "CSV"},
};

const FormatInfo& info(ReportPreview::ExportFormat format) {
    for (const FormatInfo& f : kFormats)
        if (f.format == format) return f;
    return kFormats[0];
}

}  // namespace

class ReportPreview::Private {
public:
    // The caller's report, not a copy: it must outlive the window, and opening a file replaces its
    // contents in place.
    PreparedReport& report;
    PdfExportSettings pdf;
    QString suggestedName;
    PreviewPagesView* view = nullptr;
    PreviewOutline* outline = nullptr;
    QAction* outlineAction = nullptr;
    QAction* quickAction = nullptr;
    QSpinBox* pageBox = nullptr;
    QLabel* pageTotal = nullptr;
    QComboBox* zoomBox = nullptr;
    QLineEdit* findEdit = nullptr;
    QStatusBar* status = nullptr;
    QWidget* stampBar = nullptr;
    QLabel* stamp = nullptr;
    QAction* verifyAction = nullptr;
    Verifier verifier;
    // Turns null by itself when the trace window is deleted on closing, so a test for null is
    // enough before using it.
    QPointer<PreviewTraceDialog> trace;
    // Set by a find hit and by an explained row, and read when Enter is pressed; -1 means no row
    // is marked.
    int markedPage = -1;
    double markedMm = 0;  // the row marked last: its page and a height on it
    std::unique_ptr<QPrinter> printer;
    double zoom = 1.0;
    ZoomMode zoomMode = ZoomMode::Factor;
    // Page and index of the text found, from which the next search goes on; -1 when there is none.
    int foundPage = -1, foundText = -1;  // last find hit
    QRectF foundBox;

    Private(PreparedReport& report, const PdfExportSettings& pdf) : report(report), pdf(pdf) {}

    // The zoom of the fit modes depends on the room the view offers.
    double effectiveZoom() const {
        // A report without pages has no page size to fit, so the stored zoom stands.
        if (zoomMode == ZoomMode::Factor || report.pageCount() == 0) return zoom;
        const QSizeF page = report.pageSize(view->currentPage());
        const QSize room = view->room();
        const double k = view->unitsPerMmAtFullSize();
        const double byWidth = room.width() / (page.width() * k);
        const double byHeight = room.height() / (page.height() * k);
        // For a page of 210 x 297 mm at 4 units per mm in a room of 1050 x 800, the width allows
        // 1.25 and the height 0.67. Page width takes the first, whole page the smaller; the clamp
        // keeps a very small room from giving a useless zoom.
        return std::clamp(zoomMode == ZoomMode::PageWidth ? byWidth : std::min(byWidth, byHeight), kMinZoom, kMaxZoom);
    }

    // The printer of print and page setup, kept between them; it starts on the report's paper
    // (a Letter report prints on Letter, not on the system's default size) and orientation.
    QPrinter* reportPrinter() {
        // Later calls return the same printer, so what the user chose in page setup is still there
        // when printing.
        if (printer) return printer.get();
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        if (report.pageCount() > 0) {
            const QSizeF p = report.pageSize(0);
            // The paper is given upright and the turn separately: a page of 297 x 210 becomes 210
            // x 297 in landscape. Passing the wide size as it is would turn it twice.
            const QSizeF portrait(std::min(p.width(), p.height()), std::max(p.width(), p.height()));
            printer->setPageSize(QPageSize(portrait, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch));
            printer->setPageOrientation(p.width() > p.height() ? QPageLayout::Landscape : QPageLayout::Portrait);
        }
        return printer.get();
    }

    void applyZoom(QPoint anchor = {}) {
        // The result is stored even in the fit modes, so a change by steps starts from the zoom on
        // screen.
        zoom = effectiveZoom();
        // Read before the scale changes, so that the whole-page mode can return to the same page.
        const int page = view->currentPage();
        view->setZoom(zoom, anchor);
        if (zoomMode == ZoomMode::WholePage) view->showPage(page);
        showState();
    }

    // The toolbar's page number and zoom.
    void showState() {
        // Without the blocker, setting the range or value would emit valueChanged, which calls
        // setCurrentPage(): the view would jump to the page's top and this method would run again.
        QSignalBlocker blockPage(pageBox);
        // The box counts from 1 while pages are indexed from 0; an empty report lowers the minimum
        // to 0.
        pageBox->setRange(report.pageCount() ? 1 : 0, std::max(1, report.pageCount()));
        pageBox->setValue(view->currentPage() + 1);
        pageTotal->setText(QStringLiteral(" de %1 ").arg(report.pageCount()));
        QSignalBlocker blockZoom(zoomBox);
        if (zoomMode == ZoomMode::Factor)
            zoomBox->setEditText(QStringLiteral("%1 %").arg(qRound(zoom * 100)));
        else
            zoomBox->setCurrentIndex(zoomMode == ZoomMode::PageWidth ? 0 : 1);
    }

    // The stamp's line, shown when the report has one; "Verificar" only then and with a verifier.
    void showStamp() {
        const PreparedStamp& s = report.stamp();
        stampBar->setVisible(!s.empty());
        // The line shows the first 16 characters of the digest, and the tooltip holds it whole.
        stamp->setText(s.empty() ? QString()
                                 : QStringLiteral("Sello: %1 · Huella %2").arg(s.line(), s.digest.left(16)));
        stamp->setToolTip(s.empty() ? QString()
                                    : s.line().replace(QStringLiteral(" · "), QStringLiteral("\n")) +
                                          QStringLiteral("\nHuella SHA-256 de los datos leídos: ") + s.digest);
        verifyAction->setVisible(bool(verifier));
        verifyAction->setEnabled(bool(verifier) && !s.empty());
    }

    void showQuickExportTip() {
        const QString last = PreviewFiles::lastExportFormat();
        // Stands when no format has been remembered, or one that is not in kFormats; quickExport()
        // asks for a file in the same cases.
        QString tip = QStringLiteral("Exportación rápida: pregunta dónde exportar a PDF la primera vez");
        for (const FormatInfo& f : kFormats)
            if (last == QLatin1String(f.suffix))
                tip = QStringLiteral("Exportación rápida: %1 en %2").arg(QLatin1String(f.name), QDir::toNativeSeparators(PreviewFiles::folder()));
        quickAction->setToolTip(tip);
    }
};

// The toolbar is built before the view and the outline exist. That works because its handlers
// reach them through d when they are triggered, after construction. The calls that need every
// widget, such as setOutlineVisible() and applyZoom(), come at the end.
ReportPreview::ReportPreview(PreparedReport& report, const PdfExportSettings& pdf, QWidget* parent)
    : QDialog(parent), d(std::make_unique<Private>(report, pdf)) {
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    // 1100 x 800, or less on a smaller screen (a 1366 x 768 laptop), so the toolbar's ends and
    // the page's scroll bars stay on it, the window frame included.
    QSize size(1100, 800);
    // If all of a 1366 x 768 screen is available, the room is 1350 x 720 and the window opens at
    // 1100 x 720.
    if (const QScreen* screen = this->screen()) size = size.boundedTo(screen->availableGeometry().size() - kFrameRoom);
    resize(size);
    d->suggestedName = PreviewFiles::safeFileName(pdf.title);

    auto* toolbar = new QToolBar(this);
    toolbar->addAction(QStringLiteral("Imprimir"), this, &ReportPreview::print)->setShortcut(QKeySequence::Print);
    toolbar->addAction(QStringLiteral("Configurar página"), this, &ReportPreview::pageSetup);
    toolbar->addAction(QStringLiteral("Abrir"), this, &ReportPreview::openAsked)->setShortcut(QKeySequence::Open);
    toolbar->addAction(QStringLiteral("Guardar"), this, &ReportPreview::saveAsked)->setShortcut(QKeySequence::Save);
    auto* exportMenu = new QMenu(this);
    for (const FormatInfo& f : kFormats) {
        auto* action = new QAction(QString::fromUtf8(f.caption), this);
        // The format is captured by value, since the loop variable is gone when the action is
        // triggered.
        connect(action, &QAction::triggered, this, [this, format = f.format] { exportAsked(format); });
        exportMenu->addAction(action);
    }
    auto* exportButton = new QToolButton(toolbar);
    exportButton->setText(QStringLiteral("Exportar"));
    exportButton->setMenu(exportMenu);
    exportButton->setPopupMode(QToolButton::InstantPopup);
    toolbar->addWidget(exportButton);
    d->quickAction = toolbar->addAction(QStringLiteral("Exportación rápida"), this, &ReportPreview::quickExport);
    toolbar->addSeparator();
    d->outlineAction = toolbar->addAction(QStringLiteral("Índice"));
    d->outlineAction->setCheckable(true);
    d->outlineAction->setToolTip(QStringLiteral("Muestra u oculta las miniaturas de las páginas y los grupos del informe"));
    toolbar->addSeparator();
    toolbar->addAction(QStringLiteral("|<"), this, &ReportPreview::firstPage);
    toolbar->addAction(QStringLiteral("<"), this, &ReportPreview::previousPage);
    d->pageBox = new QSpinBox(toolbar);
    toolbar->addWidget(d->pageBox);
    d->pageTotal = new QLabel(toolbar);
    toolbar->addWidget(d->pageTotal);
    toolbar->addAction(QStringLiteral(">"), this, &ReportPreview::nextPage);
    toolbar->addAction(QStringLiteral(">|"), this, &ReportPreview::lastPage);
    toolbar->addSeparator();
    QAction* zoomOutAction = toolbar->addAction(QStringLiteral("-"), this, &ReportPreview::zoomOut);
    zoomOutAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
    zoomOutAction->setToolTip(QStringLiteral("Reducir (Ctrl+-)"));
    d->zoomBox = new QComboBox(toolbar);
    d->zoomBox->setEditable(true);
    // The first two places matter: showState() selects them by index 0 and 1, and the handler of
    // the box tells the fit modes by the same indexes.
    d->zoomBox->addItems({QStringLiteral("Ancho de página"), QStringLiteral("Página completa"), QStringLiteral("50 %"),
                          QStringLiteral("100 %"), QStringLiteral("150 %"), QStringLiteral("200 %")});
    toolbar->addWidget(d->zoomBox);
    QAction* zoomInAction = toolbar->addAction(QStringLiteral("+"), this, &ReportPreview::zoomIn);
    // Ctrl++ and, for keyboards where "+" needs Shift, Ctrl+= (one entry each: a sequence given
    // twice would make the shortcut ambiguous, and it would do nothing).
    zoomInAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    zoomInAction->setToolTip(QStringLiteral("Ampliar (Ctrl++)"));
    auto* fullSize = new QAction(this);
    fullSize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    connect(fullSize, &QAction::triggered, this, [this] { setZoom(1.0); });
    // This action is in no toolbar or menu, and a shortcut works only for an action that belongs
    // to a widget, so the window itself takes it. The same goes for the one that focuses the
    // search box.
    addAction(fullSize);
    toolbar->addSeparator();
    d->findEdit = new QLineEdit(toolbar);
    d->findEdit->setPlaceholderText(QStringLiteral("Buscar"));
    d->findEdit->setMinimumWidth(110);
    d->findEdit->setMaximumWidth(180);
    toolbar->addWidget(d->findEdit);
    QAction* findNext = toolbar->addAction(QStringLiteral("Buscar siguiente"), this, [this] {
        if (!find(d->findEdit->text())) QMessageBox::information(this, windowTitle(), QStringLiteral("No se encontró el texto."));
    });
    findNext->setShortcut(QKeySequence::FindNext);
    auto* findFocus = new QAction(this);
    findFocus->setShortcut(QKeySequence::Find);
    connect(findFocus, &QAction::triggered, this, [this] { d->findEdit->setFocus(Qt::ShortcutFocusReason), d->findEdit->selectAll(); });
    addAction(findFocus);
    toolbar->addSeparator();
    toolbar->addAction(QStringLiteral("Cerrar"), this, &QDialog::accept);

    d->view = new PreviewPagesView(report, this);
    d->outline = new PreviewOutline(report, this);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(d->outline);
    splitter->addWidget(d->view);
    // Extra width goes to the pages, and the next line keeps them from being dragged shut; the
    // outline can be.
    splitter->setStretchFactor(1, 1);
    splitter->setCollapsible(1, false);
    splitter->setSizes({kOutlineWidth, size.width() - kOutlineWidth});
    d->status = new QStatusBar(this);
    d->status->setSizeGripEnabled(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The stamp's line with its "Verificar" beside it.
    d->stampBar = new QWidget(this);
    d->stamp = new QLabel(d->stampBar);
    d->stamp->setTextFormat(Qt::PlainText);  // names and criteria come from the data or the file
    d->stamp->setTextInteractionFlags(Qt::TextSelectableByMouse);
    d->stamp->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // a long stamp is cut, not widening the window
    d->verifyAction = new QAction(QStringLiteral("Verificar"), this);
    d->verifyAction->setToolTip(QStringLiteral("Lee otra vez los datos del informe y dice si cambiaron"));
    connect(d->verifyAction, &QAction::triggered, this, &ReportPreview::verifyAsked);
    auto* verifyButton = new QToolButton(d->stampBar);
    verifyButton->setDefaultAction(d->verifyAction);
    auto* stampLayout = new QHBoxLayout(d->stampBar);
    stampLayout->setContentsMargins(8, 2, 8, 2);
    stampLayout->addWidget(d->stamp, 1);
    stampLayout->addWidget(verifyButton);
    layout->addWidget(toolbar);
    layout->addWidget(d->stampBar);
    layout->addWidget(splitter, 1);
    layout->addWidget(d->status);

    connect(d->outlineAction, &QAction::toggled, this, &ReportPreview::setOutlineVisible);
    // Focus goes back to the pages after a choice in the outline, so the keyboard acts on them
    // again.
    connect(d->outline, &PreviewOutline::placeChosen, this, [this](int page, double mm) {
        d->view->showPage(page, mm);
        d->view->setFocus();
    });
    // Keeps the outline and the toolbar in step while the user scrolls. It cannot loop through the
    // page box, whose signals showState() blocks.
    connect(d->view, &PreviewPagesView::currentPageChanged, this, [this](int page) {
        d->outline->setCurrentPage(page);
        d->showState();
    });
    connect(d->view, &PreviewPagesView::zoomRequested, this, [this](int steps, QPoint anchor) {
        d->zoomMode = ZoomMode::Factor;
        // Each step multiplies: two steps in give 1.25 x 1.25 = 1.5625 times the zoom, and one
        // step out gives 0.8. Leaving a fit mode this way goes on from the zoom that mode had
        // stored.
        d->zoom = std::clamp(d->zoom * std::pow(kZoomStep, steps), kMinZoom, kMaxZoom);
        d->applyZoom(anchor);
    });
    connect(d->pageBox, &QSpinBox::valueChanged, this, [this](int value) { setCurrentPage(value - 1); });
    connect(d->findEdit, &QLineEdit::returnPressed, this, [this] { find(d->findEdit->text()); });
    connect(d->zoomBox, &QComboBox::textActivated, this, [this](const QString& text) {
        // Typed and chosen texts arrive here alike. "75 %" loses its sign and blanks and gives
        // 0.75; a text that is no number, or one not above zero, leaves the zoom alone.
        const int index = d->zoomBox->findText(text);
        if (index == 0) return setZoomMode(ZoomMode::PageWidth);
        if (index == 1) return setZoomMode(ZoomMode::WholePage);
        bool ok = false;
        const double percent = QString(text).remove(QLatin1Char('%')).trimmed().toDouble(&ok);
        if (ok && percent > 0) setZoom(percent / 100);
    });
    // A row spans the page, so the height of the click is enough to find it.
    connect(d->view, &PreviewPagesView::clickedAt, this, [this](int page, QPointF mm) { explainRow(page, mm.y()); });
    connect(d->view, &PreviewPagesView::enterPressed, this, [this] { explainCurrentRow(); });
    setOutlineVisible(true);
    d->showStamp();
    d->showQuickExportTip();
    d->applyZoom();
    d->view->setFocus();
}

ReportPreview::~ReportPreview() = default;

void ReportPreview::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // A fixed factor does not depend on the window's size, so it needs no work here.
    if (d->zoomMode != ZoomMode::Factor) d->applyZoom();  // the fit modes follow the room there is
}

void ReportPreview::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Applied again because the layout has given the view its real size by now; a fit worked out
    // in the constructor would rest on a provisional one.
    d->applyZoom();
    d->view->setFocus();
}

int ReportPreview::pageCount() const { return d->report.pageCount(); }
int ReportPreview::currentPage() const { return d->view->currentPage(); }

void ReportPreview::setCurrentPage(int index) {
    // The neighbours pass their index unchecked: previousPage() on the first page gives -1 and
    // lands on 0, nextPage() on the last stays there. The inner max keeps the upper bound at 0 for
    // an empty report.
    d->view->showPage(std::clamp(index, 0, std::max(0, pageCount() - 1)));
    d->showState();
}

void ReportPreview::firstPage() { setCurrentPage(0); }
void ReportPreview::previousPage() { setCurrentPage(currentPage() - 1); }
void ReportPreview::nextPage() { setCurrentPage(currentPage() + 1); }
void ReportPreview::lastPage() { setCurrentPage(pageCount() - 1); }

ReportPreview::ZoomMode ReportPreview::zoomMode() const { return d->zoomMode; }
// In a fit mode this is the fitted zoom, so zoomIn() and zoomOut() start from what the user sees.
double ReportPreview::zoom() const { return d->effectiveZoom(); }

void ReportPreview::setZoom(double factor) {
    d->zoomMode = ZoomMode::Factor;
    // Other callers pass any factor: 20 becomes 8, and 0.01 becomes 0.1.
    d->zoom = std::clamp(factor, kMinZoom, kMaxZoom);
    d->applyZoom();
}

void ReportPreview::setZoomMode(ZoomMode mode) {
    d->zoomMode = mode;
    d->applyZoom();
}

void ReportPreview::zoomIn() { setZoom(zoom() * kZoomStep); }
void ReportPreview::zoomOut() { setZoom(zoom() / kZoomStep); }

// isHidden() tells what was asked of the pane, so the answer is right even before the window
// itself is shown, when isVisible() would be false.
bool ReportPreview::outlineVisible() const { return !d->outline->isHidden(); }

void ReportPreview::setOutlineVisible(bool visible) {
    d->outline->setVisible(visible);
    // The action's toggled signal leads back here, so it is blocked while its check mark is
    // brought in line with a call from code.
    QSignalBlocker block(d->outlineAction);
    d->outlineAction->setChecked(visible);
    // The pane takes width from the pages or gives it back, so a fitted zoom has to be worked out
    // again.
    if (d->zoomMode != ZoomMode::Factor) d->applyZoom();
}

bool ReportPreview::find(const QString& text) {
    // Goes on after the last hit, wherever the user has scrolled since: after text 5 of page 2 it
    // looks at text 6 of page 2, then page 3 from its start. Without a hit it begins at the
    // current page. There is no wrap at the end, but a failed search clears the place, so the next
    // one starts from the current page.
    const int startPage = d->foundPage >= 0 ? d->foundPage : currentPage();
    int startText = d->foundPage >= 0 ? d->foundText + 1 : 0;
    d->foundPage = d->foundText = -1;
    d->foundBox = {};
    if (!text.isEmpty()) {
        // startText applies to the first page searched and is put back to 0 for those after it.
        for (int p = startPage; p < pageCount(); ++p, startText = 0) {
            const auto& texts = d->report.page(p).texts;
            for (int t = startText; t < int(texts.size()); ++t) {
                if (!texts[size_t(t)].text.contains(text, Qt::CaseInsensitive)) continue;
                d->foundPage = p;
                d->foundText = t;
                d->foundBox = PageRenderer(d->report).textBox(texts[size_t(t)]);
                // Marks the row of the hit, so Enter explains the row just found.
                d->markedPage = p;
                d->markedMm = d->foundBox.center().y();
                d->view->setHighlight(p, d->foundBox);
                // The hit a little below the view's top, or the page's top when it is near it.
                d->view->showPage(p, std::max(0.0, d->foundBox.top() - 30));
                d->showState();
                return true;
            }
        }
    }
    d->view->setHighlight(-1, {});
    return false;
}

QRectF ReportPreview::foundBox() const { return d->foundBox; }

void ReportPreview::setSuggestedFileName(const QString& name) { d->suggestedName = PreviewFiles::safeFileName(name); }
QString ReportPreview::suggestedFileName() const { return d->suggestedName; }

void ReportPreview::printTo(QPrinter& printer) {
    // Page coordinates already include the margins, so the origin has to be the paper's corner;
    // otherwise the printer's own margins would be added. Set before the painter starts on the
    // printer.
    printer.setFullPage(true);
    QPainter painter(&printer);
    const PageRenderer renderer(d->report);
    // The printer counts pages from 1 and gives 0 when no range was chosen. In a report of 3
    // pages, a range of 2 to 9 becomes the indexes 1 to 2, and no range becomes 0 to 2.
    const int from = printer.fromPage() > 0 ? printer.fromPage() - 1 : 0;
    const int to = printer.toPage() > 0 ? std::min(printer.toPage(), pageCount()) - 1 : pageCount() - 1;
    // Dots per millimetre: 600 dpi gives about 23.6.
    const double k = printer.resolution() / 25.4;
    QProgressDialog progress(QStringLiteral("Imprimiendo..."), QStringLiteral("Cancelar"), from, to + 1, this);
    progress.setMinimumDuration(500);
    for (int i = from; i <= to && !progress.wasCanceled(); ++i) {
        // The painter already stands on a first sheet, so a new one is asked for between pages;
        // asking before the first would put out a blank.
        if (i > from) printer.newPage();
        renderer.draw(painter, i, k);
        progress.setValue(i + 1);
    }
}

bool ReportPreview::exportTo(ExportFormat format, const QString& path, QString* error) {
    switch (format) {
    case ExportFormat::Pdf: {
        // The PDF export calls back with its page, which moves the bar and carries the Cancel
        // button's answer; the other two formats take no callback here and show no progress.
        QProgressDialog progress(QStringLiteral("Exportando a PDF..."), QStringLiteral("Cancelar"), 0, pageCount(), this);
        progress.setMinimumDuration(500);
        return exportToPdf(d->report, path, d->pdf, error, [&](int page) {
            progress.setValue(page);
            return !progress.wasCanceled();
        });
    }
    case ExportFormat::Xlsx: return exportToXlsx(d->report, path, {d->pdf.title}, error);
    case ExportFormat::Csv: return exportToCsv(d->report, path, error);
    }
    return false;
}

bool ReportPreview::saveTo(const QString& path, QString* error) { return d->report.save(path, error); }

bool ReportPreview::openFrom(const QString& path, QString* error) {
    // A file that cannot be opened ends here, before the window's own state is touched.
    if (!d->report.open(path, error)) return false;
    // The last hit, the marked row and the trace window all speak of the report just replaced, so
    // they go before the views reload. The zoom comes last because a fit needs the new page size.
    d->foundPage = d->foundText = -1;
    d->foundBox = {};
    d->markedPage = -1;
    if (d->trace) d->trace->close();
    d->view->reload();
    d->outline->reload();
    d->showStamp();
    d->applyZoom();
    return true;
}

bool ReportPreview::explainRow(int page, double yMm) {
    // The click leads to a row key, and the key to its trace entry. A place without a row, or a
    // row without an entry, returns false and leaves the mark, the highlight and any open trace
    // window as they were.
    const QString key = d->report.rowKeyAt(page, yMm);
    const std::optional<TraceEntry> entry = key.isEmpty() ? std::nullopt : d->report.trace().find(key);
    if (!entry) return false;
    d->markedPage = page;
    d->markedMm = yMm;
    for (const PreparedRowMark& mark : d->report.rowMarks())
        if (mark.page == page && mark.key == key)
            d->view->setHighlight(page, QRectF(0, mark.top, d->report.pageSize(page).width(), mark.height));
    // The earlier window is closed first, so one trace is open at a time.
    if (d->trace) d->trace->close();
    d->trace = new PreviewTraceDialog(d->report, *entry, this);
    d->trace->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, unlike exec(), so the caller goes on while the window is up; closing
    // it deletes it and clears d->trace.
    d->trace->open();
    return true;
}

bool ReportPreview::explainCurrentRow() {
    // The marked row comes first. If it has no trace, or none is marked, the first row found on
    // the current page or a later one is tried.
    if (d->markedPage >= 0 && explainRow(d->markedPage, d->markedMm)) return true;
    for (const PreparedRowMark& mark : d->report.rowMarks())
        if (mark.page >= currentPage()) return explainRow(mark.page, mark.top + mark.height / 2);
    return false;
}

// Null before the first trace and again once the window has been closed and deleted.
PreviewTraceDialog* ReportPreview::traceDialog() const { return d->trace; }

void ReportPreview::setVerifier(Verifier verifier) {
    d->verifier = std::move(verifier);
    // The verifier decides whether "Verificar" shows, so the bar is refreshed when one is set or
    // taken away.
    d->showStamp();
}

QString ReportPreview::stampLine() const { return d->stamp->text(); }

// True means that the comparison was carried out, whatever it found; the message tells the
// outcome. Without a verifier it returns false and leaves the message untouched.
bool ReportPreview::verify(QString& message) {
    if (!d->verifier) return false;
    if (d->report.stamp().empty()) {
        message = QStringLiteral("El informe no tiene el sello de su corrida: no se puede verificar.");
        return false;
    }
    try {
        message = d->verifier(d->report).text();
        // An Exception from reading the data again becomes the message of a failed check; errors
        // of other types pass through to the caller.
        return true;
    } catch (const Exception& e) {
        message = e.Message;
        return false;
    }
}

bool ReportPreview::quickExport() {
    // Repeats the last export without asking: the remembered format picks the entry, and the file
    // takes the remembered folder and the suggested name, so "nomina" with pdf gives nomina.pdf
    // there.
    const QString last = PreviewFiles::lastExportFormat();
    for (const FormatInfo& f : kFormats) {
        if (last != QLatin1String(f.suffix)) continue;
        const QString path = QDir(PreviewFiles::folder()).filePath(d->suggestedName + QLatin1Char('.') + QLatin1String(f.suffix));
        QString error;
        if (!exportTo(f.format, path, &error)) {
            showError(error);
            return false;
        }
        d->status->showMessage(QStringLiteral("Exportado a %1").arg(QDir::toNativeSeparators(path)), kStatusMs);
        return true;
    }
    exportAsked(ExportFormat::Pdf);
    // No known format was remembered on the way here, so finding "pdf" now means that the export
    // just asked for succeeded; a cancelled dialog or an error leaves it unset.
    return PreviewFiles::lastExportFormat() == QLatin1String("pdf");
}

void ReportPreview::print() {
    QPrintDialog dialog(d->reportPrinter(), this);
    dialog.setMinMax(1, std::max(1, pageCount()));
    // The dialog wrote the user's choices, page range included, into this same printer, and
    // printTo() reads them from it.
    if (dialog.exec() == QDialog::Accepted) printTo(*d->printer);
}

// Changes go into the shared printer and last until the window is closed.
void ReportPreview::pageSetup() { QPageSetupDialog(d->reportPrinter(), this).exec(); }

void ReportPreview::exportAsked(ExportFormat format) {
    const FormatInfo& f = info(format);
    // Like the PDF export's own setting, no export asks before replacing a file.
    const QString path = PreviewFiles::askSavePath(this, QString::fromUtf8(f.caption), QString::fromUtf8(f.filter),
                                                   QLatin1String(f.suffix), d->suggestedName, QFileDialog::DontConfirmOverwrite);
    // An empty path means that the user closed the dialog: nothing is written and no message
    // appears.
    if (path.isEmpty()) return;
    QString error;
    if (!exportTo(format, path, &error)) return showError(error);
    // Remembered once the file is written, so a failed export does not become the quick one. The
    // tooltip is refreshed afterwards because it reads the remembered format.
    PreviewFiles::rememberExportFormat(QLatin1String(f.suffix));
    d->showQuickExportTip();
    d->status->showMessage(QStringLiteral("Exportado a %1").arg(QDir::toNativeSeparators(path)), kStatusMs);
}

void ReportPreview::saveAsked() {
    const QString path =
        PreviewFiles::askSavePath(this, QStringLiteral("Guardar informe"), kPreparedFilter, QStringLiteral("qxp"), d->suggestedName);
    QString error;
    // The empty path of a cancelled dialog skips the save, so no error shows; openAsked() does the
    // same.
    if (!path.isEmpty() && !saveTo(path, &error)) showError(error);
}

void ReportPreview::openAsked() {
    const QString path = PreviewFiles::askOpenPath(this, QStringLiteral("Abrir informe"), kPreparedFilter);
    QString error;
    if (!path.isEmpty() && !openFrom(path, &error)) showError(error);
}

void ReportPreview::verifyAsked() {
    QString message;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool done = verify(message);
    // Put back before the message appears, so the box does not come up under a waiting cursor.
    QApplication::restoreOverrideCursor();
    // A finished check is shown as information even when it reports changed data; the error box is
    // for a check that could not be made.
    if (done) showMessage(QMessageBox::Information, QStringLiteral("Verificar"), message);
    else showError(message);
}

void ReportPreview::showError(const QString& message) { showMessage(QMessageBox::Critical, windowTitle(), message); }

// The texts shown hold names, paths and figures from the data or a file: never read as markup.
void ReportPreview::showMessage(int icon, const QString& title, const QString& message) {
    // Built as an object because the static helpers of QMessageBox offer no way to set the text
    // format.
    QMessageBox box(QMessageBox::Icon(icon), title, message, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
