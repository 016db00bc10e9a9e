// The report component: running the engine with its progress window, the preview or the batch
// export, and the process-wide preview target.
#include "platform/report/TfrxReport.h"

#include "platform/report/CsvExport.h"
#include "platform/report/ReportPreview.h"
#include "platform/report/XlsxExport.h"
#include "platform/rtl/Exception.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <memory>

namespace {

// Runs the engine over the template and its datasets to fill prepared pages, then shows them or
// writes them to files. The mode and targets here are shared by the whole process: prepare reads
// the mode to decide on a progress window, and ShowPreparedReport reads both to choose between the
// preview and the files. They therefore have to be set before those calls. ShowPreparedReport and
// the exports work on the pages already in prepared_ and do not run the engine, so PrepareReport
// comes first.
ReportPreviewTarget::Mode gMode = ReportPreviewTarget::Interactive;
ReportExportTargets gTargets;

constexpr int kProgressDelayMs = 400;  // short runs finish before a window would flash up

}  // namespace

void ReportPreviewTarget::setInteractive() {
    gMode = Interactive;
    gTargets = {};
}

void ReportPreviewTarget::setExportToFile(const QString& pdfPath) {
    // The other paths stay empty and the whole set is replaced, so no XLSX or CSV target from an
    // earlier call remains.
    ReportExportTargets targets;
    targets.pdf = pdfPath;
    setExportToFiles(targets);
}

void ReportPreviewTarget::setExportToFiles(const ReportExportTargets& targets) {
    gMode = ExportToFile;
    gTargets = targets;
}

ReportPreviewTarget::Mode ReportPreviewTarget::mode() { return gMode; }
QString ReportPreviewTarget::path() { return gTargets.pdf; }
ReportExportTargets ReportPreviewTarget::targets() { return gTargets; }

TfrxReport::TfrxReport() = default;
TfrxReport::~TfrxReport() = default;

// Only the pointer is kept, and each run hands it to a new engine, so the dataset must live as
// long as the report may be prepared.
void TfrxReport::AddDataset(ReportDataset* dataset) { datasets_.push_back(dataset); }

bool TfrxReport::PrepareReport(bool clearLastReport) {
    if (clearLastReport) prepared_.clear();
    return prepare(prepared_);
}

bool TfrxReport::PrepareReportTo(PreparedReport& output) {
    output.clear();
    return prepare(output);
}

bool TfrxReport::prepare(PreparedReport& output) {
    ReportEngine engine(template_, output);
    for (ReportDataset* dataset : datasets_) engine.addDataset(dataset);
    engine.setVariableCallback(OnGetValue);

    std::unique_ptr<QProgressDialog> progress;
    QElapsedTimer clock;
    // A progress dialog is a widget and needs a QApplication; under a plain QCoreApplication the
    // cast gives null and the run goes on without a window.
    if (ShowProgress && ReportPreviewTarget::mode() == ReportPreviewTarget::Interactive &&
        qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // The range 0 to 0 shows a busy bar, as the number of pages is not known in advance.
        progress = std::make_unique<QProgressDialog>(QStringLiteral("Preparando páginas..."), QStringLiteral("Cancelar"), 0, 0);
        progress->setWindowTitle(template_.name);
        progress->setWindowModality(Qt::ApplicationModal);
        progress->setAutoClose(false);
        progress->setAutoReset(false);
        progress->hide();
        clock.start();
        // The lambda holds progress and clock by reference; both live until after engine.run()
        // returns. The delay is checked only when the engine reports: a call at 350 ms leaves the
        // window hidden, one at 450 ms shows it.
        engine.setProgressCallback([&](int pages) {
            if (progress->isHidden() && clock.elapsed() > kProgressDelayMs) progress->show();
            progress->setLabelText(QStringLiteral("Páginas preparadas: %1").arg(pages));
            // The run holds this thread, so without this the window would not repaint and a click
            // on "Cancelar" would not arrive before wasCanceled is read.
            QCoreApplication::processEvents();
            return !progress->wasCanceled();
        });
    }
    // PrepareReportTo comes through here as well, so Cancelled() tells of whichever run was last.
    cancelled_ = !engine.run();
    return !cancelled_;
}

void TfrxReport::ShowPreparedReport() {
    if (ReportPreviewTarget::mode() == ReportPreviewTarget::ExportToFile) {
        const ReportExportTargets targets = ReportPreviewTarget::targets();
        QString error;
        // An empty path skips its format. The first failure throws, so the files after it are not
        // written, while those already written stay.
        if (!targets.pdf.isEmpty() && !ExportToPdf(targets.pdf, &error)) throw Exception(error);
        if (!targets.xlsx.isEmpty() && !ExportToXlsx(targets.xlsx, &error)) throw Exception(error);
        if (!targets.csv.isEmpty() && !ExportToCsv(targets.csv, &error)) throw Exception(error);
        if (!targets.trace.isEmpty() && !ExportTraceToCsv(targets.trace, &error)) throw Exception(error);
        if (!targets.saved.isEmpty() && !prepared_.save(targets.saved, &error)) throw Exception(error);
        return;
    }
    ReportPreview preview(prepared_, pdfSettings());
    preview.setWindowTitle(template_.name);
    preview.setSuggestedFileName(ExportFileName.isEmpty() ? template_.name : ExportFileName);
    if (OnVerify) preview.setVerifier(OnVerify);
    preview.exec();
}

bool TfrxReport::ExportToPdf(const QString& path, QString* error) {
    return exportToPdf(prepared_, path, pdfSettings(), error);
}

bool TfrxReport::ExportTraceToCsv(const QString& path, QString* error) {
    // Without a trace table nothing is written and the call returns false; error may be null, in
    // which case the reason is dropped.
    const PreparedTable* table = prepared_.traceTable();
    if (table == nullptr) {
        if (error) *error = QStringLiteral("No se puede escribir %1: el informe no tiene trazas de sus cifras").arg(path);
        return false;
    }
    return exportTableToCsv(*table, path, error);
}

bool TfrxReport::ExportToXlsx(const QString& path, QString* error) {
    return exportToXlsx(prepared_, path, {template_.name}, error);
}

bool TfrxReport::ExportToCsv(const QString& path, QString* error) { return exportToCsv(prepared_, path, error); }

PdfExportSettings TfrxReport::pdfSettings() const {
    // Works on a copy, so the title filled in here does not stay in PdfSettings and a later change
    // of the template's name is still followed.
    PdfExportSettings settings = PdfSettings;
    if (settings.title.isEmpty()) settings.title = template_.name;
    return settings;
}
