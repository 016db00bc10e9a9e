// The preview window: toolbar, page view, navigation, zoom, find, print, export, save, open.
#include "platform/report/ReportPreview.h"

#include "platform/report/PageRenderer.h"
#include "platform/report/PreviewPageView.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

const QString kPreparedFilter = QStringLiteral("Informe preparado (*.qxp)");
const QString kPdfFilter = QStringLiteral("Documento PDF (*.pdf)");
constexpr double kZoomStep = 1.25;
constexpr double kMinZoom = 0.1, kMaxZoom = 8.0;
const QSize kFrameRoom(16, 48);  // left for the window manager's frame and title bar

// Asks where to save; a name typed without an extension gets `suffix`, so an export typed as
// "junio" is written as "junio.pdf". Empty when the user cancels.
QString askSavePath(QWidget* parent, const QString& caption, const QString& filter, const QString& suffix,
                    QFileDialog::Options options = {}) {
    QFileDialog dialog(parent, caption, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    dialog.setOptions(options);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

}  // namespace

class ReportPreview::Private {
public:
    PreparedReport& report;
    PdfExportSettings pdf;
    PreviewPageView* view = nullptr;
    QScrollArea* scroll = nullptr;
    QSpinBox* pageBox = nullptr;
    QLabel* pageTotal = nullptr;
    QComboBox* zoomBox = nullptr;
    QLineEdit* findEdit = nullptr;
    std::unique_ptr<QPrinter> printer;
    int page = 0;
    double zoom = 1.0;
    ZoomMode zoomMode = ZoomMode::Factor;
    int foundPage = -1, foundText = -1;  // last find hit
    QRectF foundBox;

    Private(PreparedReport& report, const PdfExportSettings& pdf) : report(report), pdf(pdf) {}

    // The zoom of the fit modes depends on the room the scroll area offers.
    double effectiveZoom() const {
        if (zoomMode == ZoomMode::Factor || report.pageCount() == 0) return zoom;
        const PreparedPage& p = report.page(page);
        const QSize room = scroll->viewport()->size() - QSize(24, 24);
        const double k = view->unitsPerMmAtFullSize();
        const double byWidth = room.width() / (p.width * k);
        const double byHeight = room.height() / (p.height * k);
        return std::clamp(zoomMode == ZoomMode::PageWidth ? byWidth : std::min(byWidth, byHeight), kMinZoom, kMaxZoom);
    }

    // The printer of print and page setup, kept between them; it starts on the report's paper
    // (a Letter report prints on Letter, not on the system's default size) and orientation.
    QPrinter* reportPrinter() {
        if (printer) return printer.get();
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        if (report.pageCount() > 0) {
            const PreparedPage& p = report.page(0);
            const QSizeF portrait(std::min(p.width, p.height), std::max(p.width, p.height));
            printer->setPageSize(QPageSize(portrait, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch));
            printer->setPageOrientation(p.width > p.height ? QPageLayout::Landscape : QPageLayout::Portrait);
        }
        return printer.get();
    }

    void refresh() {
        zoom = effectiveZoom();
        const QRectF mark = foundPage == page ? foundBox : QRectF();
        view->showPage(report.pageCount() ? page : -1, zoom, mark);
        QSignalBlocker blockPage(pageBox);
        pageBox->setRange(report.pageCount() ? 1 : 0, std::max(1, report.pageCount()));
        pageBox->setValue(page + 1);
        pageTotal->setText(QStringLiteral(" de %1 ").arg(report.pageCount()));
        QSignalBlocker blockZoom(zoomBox);
        if (zoomMode == ZoomMode::Factor)
            zoomBox->setEditText(QStringLiteral("%1 %").arg(qRound(zoom * 100)));
        else
            zoomBox->setCurrentIndex(zoomMode == ZoomMode::PageWidth ? 0 : 1);
    }
};

ReportPreview::ReportPreview(PreparedReport& report, const PdfExportSettings& pdf, QWidget* parent)
    : QDialog(parent), d(std::make_unique<Private>(report, pdf)) {
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    // 1100 x 800, or less on a smaller screen (a 1366 x 768 laptop), so the toolbar's ends and
    // the page's scroll bars stay on it, the window frame included.
    QSize size(1100, 800);
    if (const QScreen* screen = this->screen()) size = size.boundedTo(screen->availableGeometry().size() - kFrameRoom);
    resize(size);
    auto* toolbar = new QToolBar(this);
    toolbar->addAction(QStringLiteral("Imprimir"), this, &ReportPreview::print);
    toolbar->addAction(QStringLiteral("Configurar página"), this, &ReportPreview::pageSetup);
    toolbar->addAction(QStringLiteral("Abrir"), this, &ReportPreview::openAsked);
    toolbar->addAction(QStringLiteral("Guardar"), this, &ReportPreview::saveAsked);
    toolbar->addAction(QStringLiteral("Exportar a PDF"), this, &ReportPreview::exportPdfAsked);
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
    toolbar->addAction(QStringLiteral("-"), this, [this] { setZoom(zoom() / kZoomStep); });
    d->zoomBox = new QComboBox(toolbar);
    d->zoomBox->setEditable(true);
    d->zoomBox->addItems({QStringLiteral("Ancho de página"), QStringLiteral("Página completa"), QStringLiteral("50 %"),
                          QStringLiteral("100 %"), QStringLiteral("150 %"), QStringLiteral("200 %")});
    toolbar->addWidget(d->zoomBox);
    toolbar->addAction(QStringLiteral("+"), this, [this] { setZoom(zoom() * kZoomStep); });
    toolbar->addSeparator();
    d->findEdit = new QLineEdit(toolbar);
    d->findEdit->setPlaceholderText(QStringLiteral("Buscar"));
    d->findEdit->setMaximumWidth(180);
    toolbar->addWidget(d->findEdit);
    toolbar->addAction(QStringLiteral("Buscar siguiente"), this, [this] {
        if (!find(d->findEdit->text())) QMessageBox::information(this, windowTitle(), QStringLiteral("No se encontró el texto."));
    });
    toolbar->addSeparator();
    toolbar->addAction(QStringLiteral("Cerrar"), this, &QDialog::accept);

    d->view = new PreviewPageView(report, this);
    d->scroll = new QScrollArea(this);
    d->scroll->setBackgroundRole(QPalette::Dark);
    d->scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    d->scroll->setWidget(d->view);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolbar);
    layout->addWidget(d->scroll, 1);

    connect(d->pageBox, &QSpinBox::valueChanged, this, [this](int value) { setCurrentPage(value - 1); });
    connect(d->findEdit, &QLineEdit::returnPressed, this, [this] { find(d->findEdit->text()); });
    connect(d->zoomBox, &QComboBox::textActivated, this, [this](const QString& text) {
        const int index = d->zoomBox->findText(text);
        if (index == 0) return setZoomMode(ZoomMode::PageWidth);
        if (index == 1) return setZoomMode(ZoomMode::WholePage);
        bool ok = false;
        const double percent = QString(text).remove(QLatin1Char('%')).trimmed().toDouble(&ok);
        if (ok && percent > 0) setZoom(percent / 100);
    });
    d->refresh();
}

ReportPreview::~ReportPreview() = default;

void ReportPreview::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    d->refresh();  // the fit modes follow the room there is
}

int ReportPreview::pageCount() const { return d->report.pageCount(); }
int ReportPreview::currentPage() const { return d->page; }

void ReportPreview::setCurrentPage(int index) {
    const int page = std::clamp(index, 0, std::max(0, pageCount() - 1));
    if (page == d->page) return;
    d->page = page;
    d->refresh();
    d->scroll->verticalScrollBar()->setValue(0);
}

void ReportPreview::firstPage() { setCurrentPage(0); }
void ReportPreview::previousPage() { setCurrentPage(d->page - 1); }
void ReportPreview::nextPage() { setCurrentPage(d->page + 1); }
void ReportPreview::lastPage() { setCurrentPage(pageCount() - 1); }

ReportPreview::ZoomMode ReportPreview::zoomMode() const { return d->zoomMode; }
double ReportPreview::zoom() const { return d->effectiveZoom(); }

void ReportPreview::setZoom(double factor) {
    d->zoomMode = ZoomMode::Factor;
    d->zoom = std::clamp(factor, kMinZoom, kMaxZoom);
    d->refresh();
}

void ReportPreview::setZoomMode(ZoomMode mode) {
    d->zoomMode = mode;
    d->refresh();
}

bool ReportPreview::find(const QString& text) {
    const int startPage = d->foundPage >= 0 ? d->foundPage : d->page;
    int startText = d->foundPage >= 0 ? d->foundText + 1 : 0;
    d->foundPage = d->foundText = -1;
    d->foundBox = {};
    if (!text.isEmpty()) {
        for (int p = startPage; p < pageCount(); ++p, startText = 0) {
            const auto& texts = d->report.page(p).texts;
            for (int t = startText; t < int(texts.size()); ++t) {
                if (!texts[size_t(t)].text.contains(text, Qt::CaseInsensitive)) continue;
                d->foundPage = p;
                d->foundText = t;
                d->foundBox = PageRenderer(d->report).textBox(texts[size_t(t)]);
                d->page = p;
                d->refresh();
                return true;
            }
        }
    }
    d->refresh();
    return false;
}

QRectF ReportPreview::foundBox() const { return d->foundBox; }

void ReportPreview::printTo(QPrinter& printer) {
    printer.setFullPage(true);
    QPainter painter(&printer);
    const PageRenderer renderer(d->report);
    const int from = printer.fromPage() > 0 ? printer.fromPage() - 1 : 0;
    const int to = printer.toPage() > 0 ? std::min(printer.toPage(), pageCount()) - 1 : pageCount() - 1;
    const double k = printer.resolution() / 25.4;
    QProgressDialog progress(QStringLiteral("Imprimiendo..."), QStringLiteral("Cancelar"), from, to + 1, this);
    progress.setMinimumDuration(500);
    for (int i = from; i <= to && !progress.wasCanceled(); ++i) {
        if (i > from) printer.newPage();
        renderer.draw(painter, i, k);
        progress.setValue(i + 1);
    }
}

bool ReportPreview::exportPdf(const QString& path, QString* error) {
    QProgressDialog progress(QStringLiteral("Exportando a PDF..."), QStringLiteral("Cancelar"), 0, pageCount(), this);
    progress.setMinimumDuration(500);
    return exportToPdf(d->report, path, d->pdf, error, [&](int page) {
        progress.setValue(page);
        return !progress.wasCanceled();
    });
}

bool ReportPreview::saveTo(const QString& path, QString* error) { return d->report.save(path, error); }

bool ReportPreview::openFrom(const QString& path, QString* error) {
    if (!d->report.open(path, error)) return false;
    d->page = 0;
    d->foundPage = d->foundText = -1;
    d->foundBox = {};
    d->refresh();
    return true;
}

void ReportPreview::print() {
    QPrintDialog dialog(d->reportPrinter(), this);
    dialog.setMinMax(1, std::max(1, pageCount()));
    if (dialog.exec() == QDialog::Accepted) printTo(*d->printer);
}

void ReportPreview::pageSetup() { QPageSetupDialog(d->reportPrinter(), this).exec(); }

void ReportPreview::exportPdfAsked() {
    const QString path =
        askSavePath(this, QStringLiteral("Exportar a PDF"), kPdfFilter, QStringLiteral("pdf"), QFileDialog::DontConfirmOverwrite);
    QString error;
    if (!path.isEmpty() && !exportPdf(path, &error)) showError(error);
}

void ReportPreview::saveAsked() {
    const QString path = askSavePath(this, QStringLiteral("Guardar informe"), kPreparedFilter, QStringLiteral("qxp"));
    QString error;
    if (!path.isEmpty() && !saveTo(path, &error)) showError(error);
}

void ReportPreview::openAsked() {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Abrir informe"), QString(), kPreparedFilter);
    QString error;
    if (!path.isEmpty() && !openFrom(path, &error)) showError(error);
}

void ReportPreview::showError(const QString& message) { QMessageBox::critical(this, windowTitle(), message); }
