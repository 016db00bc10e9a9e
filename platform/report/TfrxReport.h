// The report component the host's code works with: a template, the datasets bound to it, the
// variable callback, the prepared pages, and the three things a program does with them:
// PrepareReport (run the engine, with a progress window and cancel when interactive),
// ShowPreparedReport (the modal preview, or, when the preview target says so, files written
// without any window) and the exports to PDF, XLSX and CSV. ReportPreviewTarget is the
// process-wide switch the host's batch mode sets so that ShowPreparedReport exports instead.
#pragma once

#include "platform/report/PdfExport.h"
#include "platform/report/ReportExportTargets.h"
#include "platform/report/PreparedReport.h"
#include "platform/report/ReportEngine.h"
#include "platform/report/ReportTemplate.h"

#include <QString>
#include <functional>
#include <vector>

class ReportPreviewTarget {
public:
    enum Mode { Interactive, ExportToFile };
    static void setInteractive();
    static void setExportToFile(const QString& pdfPath);  // a PDF alone
    static void setExportToFiles(const ReportExportTargets& targets);
    static Mode mode();
    static QString path();  // the PDF's
    static ReportExportTargets targets();
};

class TfrxReport {
public:
    TfrxReport();
    ~TfrxReport();
    TfrxReport(const TfrxReport&) = delete;
    TfrxReport& operator=(const TfrxReport&) = delete;

    ReportTemplate& Template() { return template_; }
    ReportBand* FindBand(const QString& name) { return template_.FindBand(name); }
    ReportVariables& Variables() { return template_.Variables; }
    PreparedReport& PreparedPages() { return prepared_; }

    // Binds a dataset under its userName(); the report does not own it.
    void AddDataset(ReportDataset* dataset);
    VariableCallback OnGetValue;
    PdfExportSettings PdfSettings;
    // The file name (without folder or extension) the preview's export and save dialogs
    // suggest; the report's name when empty. The host's report code sets it for each run.
    QString ExportFileName;
    bool ShowProgress = true;  // progress window while preparing (interactive target only)

    // Runs the engine: prepares the pages anew (or, with clearLastReport false, appends them).
    // Returns false when the user cancelled; the pages done until then are kept.
    bool PrepareReport(bool clearLastReport = true);
    // The same run into another prepared report (emptied first), leaving PreparedPages() as
    // they are: for checking a report against the data while it is shown.
    bool PrepareReportTo(PreparedReport& output);
    // The preview's "Verificar": runs the shown report's run again (from its stamp) and says
    // how the data differs. Raises Exception with the user's message when it cannot. None: the
    // preview offers no verification.
    std::function<TraceComparison(const PreparedReport& shown)> OnVerify;
    // Interactive: shows the modal preview and returns when the user closes it. Export target:
    // writes the prepared report to the target's files, raising Exception when one fails.
    void ShowPreparedReport();
    bool ExportToPdf(const QString& path, QString* error = nullptr);
    bool ExportToXlsx(const QString& path, QString* error = nullptr);
    bool ExportToCsv(const QString& path, QString* error = nullptr);
    // The CSV of the trace's lines (what each printed row was computed from).
    bool ExportTraceToCsv(const QString& path, QString* error = nullptr);
    // True when the last PrepareReport was cancelled.
    bool Cancelled() const { return cancelled_; }

private:
    bool prepare(PreparedReport& output);
    PdfExportSettings pdfSettings() const;  // PdfSettings, titled with the report's name if untitled

    ReportTemplate template_;
    PreparedReport prepared_;
    std::vector<ReportDataset*> datasets_;
    bool cancelled_ = false;
};
