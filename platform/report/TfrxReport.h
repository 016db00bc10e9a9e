// The report component the host's code works with: a template, the datasets bound to it, the
// variable callback, the prepared pages, and the three things a program does with them:
// PrepareReport (run the engine, with a progress window and cancel when interactive),
// ShowPreparedReport (the modal preview, or, when the preview target says so, a PDF written
// without any window) and ExportToPdf. ReportPreviewTarget is the process-wide switch the
// host's batch mode sets so that ShowPreparedReport exports to a file instead.
#pragma once

#include "platform/report/PdfExport.h"
#include "platform/report/PreparedReport.h"
#include "platform/report/ReportEngine.h"
#include "platform/report/ReportTemplate.h"

#include <QString>
#include <vector>

class ReportPreviewTarget {
public:
    enum Mode { Interactive, ExportToFile };
    static void setInteractive();
    static void setExportToFile(const QString& pdfPath);
    static Mode mode();
    static QString path();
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
    bool ShowProgress = true;  // progress window while preparing (interactive target only)

    // Runs the engine: prepares the pages anew (or, with clearLastReport false, appends them).
    // Returns false when the user cancelled; the pages done until then are kept.
    bool PrepareReport(bool clearLastReport = true);
    // Interactive: shows the modal preview and returns when the user closes it. Export target:
    // writes the prepared pages to the target's PDF file, raising Exception when that fails.
    void ShowPreparedReport();
    bool ExportToPdf(const QString& path, QString* error = nullptr);
    // True when the last PrepareReport was cancelled.
    bool Cancelled() const { return cancelled_; }

private:
    PdfExportSettings pdfSettings() const;  // PdfSettings, titled with the report's name if untitled

    ReportTemplate template_;
    PreparedReport prepared_;
    std::vector<ReportDataset*> datasets_;
    bool cancelled_ = false;
};
