// The engine that prepares pages from a template: it walks the master dataset from its first
// row to its last, fires the bands' before-print and after-print events, prints a group
// header whenever its condition's value changes, breaks pages when a band does not fit, and
// prints the page header, the visible column headers and the page footer on every page. A band
// that is invisible when its turn comes takes no space. Called by TfrxReport (and by tests
// directly); one run per object.
#pragma once

#include "platform/report/PreparedReport.h"
#include "platform/report/ReportDataset.h"
#include "platform/report/ReportTemplate.h"
#include "platform/rtl/Variant.h"

#include <QHash>
#include <functional>
#include <memory>

// Asks the host for the value of [Name]. Value arrives as the engine passes it: empty for a
// declared report variable, the expression as it came ("[Name]") for any other name; a name the
// host does not know is left untouched, so it prints as it came.
using VariableCallback = std::function<void(const QString& VarName, Variant& Value)>;
// Told after every finished page; returning false cancels the run.
using ProgressCallback = std::function<bool(int pagesPrepared)>;

class ReportEngine {
public:
    ReportEngine(ReportTemplate& report, PreparedReport& output);
    ~ReportEngine();

    void addDataset(ReportDataset* dataset);  // known by its userName()
    void setVariableCallback(VariableCallback callback);
    void setProgressCallback(ProgressCallback callback);

    // Prepares the pages, appending them to the output (page numbers continue after the pages
    // it already holds). Returns false when the progress callback cancelled the run; the pages
    // finished until then are kept. Raises Exception when the master dataset is not bound;
    // errors of the datasets and callbacks pass through. Band visibility is restored at the end.
    bool run();

private:
    class Run;
    ReportTemplate& report_;
    PreparedReport& output_;
    QHash<QString, ReportDataset*> datasets_;
    VariableCallback onGetValue_;
    ProgressCallback onProgress_;
};
