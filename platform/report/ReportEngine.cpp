// The walk of one report run: pages, headers and footers, groups, the master dataset and the
// band events.
#include "platform/report/ReportEngine.h"

#include "platform/report/BandLayout.h"
#include "platform/report/ExpressionEvaluator.h"
#include "platform/report/TableRecorder.h"
#include "platform/rtl/Exception.h"

#include <optional>

namespace {

// Puts the designed visibility of every band back when a run ends, however it ends.
class VisibilityGuard {
public:
    // Visibility is saved by position in allBands(), so the list must keep its length and order
    // until the destructor has written the values back.
    explicit VisibilityGuard(ReportTemplate& report) : report_(report) {
        for (const auto& band : report.allBands()) saved_.push_back(band->Visible);
    }
    ~VisibilityGuard() {
        for (size_t i = 0; i < saved_.size(); ++i) report_.allBands()[i]->Visible = saved_[i];
    }

private:
    ReportTemplate& report_;
    std::vector<bool> saved_;
};

}  // namespace

// The state of a single run, built by run() and dropped with it. The engine holds the bindings and
// callbacks; the cursor, the page being filled and the cancel flag live here.
class ReportEngine::Run {
public:
    Run(ReportEngine& engine)
        : engine_(engine), report_(engine.report_), output_(engine.output_),
          evaluator_(engine.datasets_, report_.Variables, engine.onGetValue_), layout_(output_, evaluator_),
          table_(report_.table, output_, evaluator_), page_(report_.page) {}

    bool execute() {
        // The first master band drives the walk. A template without one still gives one page, with
        // its headers and footers.
        const auto masters = report_.bands(BandKind::MasterData);
        ReportBand* master = masters.empty() ? nullptr : masters.front();
        ReportDataset* data = master ? engine_.datasets_.value(master->datasetName) : nullptr;
        // Checked before a page is started or the dataset is told of a walk, so this failure
        // leaves the output as it was.
        if (master && !data)
            throw Exception(QStringLiteral("El conjunto de datos \"%1\" de la banda %2 no está asignado al informe")
                                .arg(master->datasetName, master->name));
        const auto groups = report_.bands(BandKind::GroupHeader);
        // With 3 pages already in the output this is 3, and startPage() raises it to 4 for the
        // first new page.
        pageNumber_ = output_.pageCount();
        startPage();
        if (data) {
            data->walkStarted();
            // Tells the dataset that the walk is over from a destructor, so it also happens when
            // an exception leaves the block; completed is still false then. The cancel flag is a
            // reference because it may change during the walk.
            struct WalkEnd {
                ReportDataset* data;
                const bool& cancelled;
                bool completed = false;
                ~WalkEnd() { data->walkEnded(completed && !cancelled); }
            } walkEnd{data, cancelled_};
            // Unset values differ from every text, even an empty one, so the first row brings up
            // all the group headers.
            std::vector<std::optional<QString>> values(groups.size());
            for (data->first(); !data->eof() && !cancelled_; data->next()) {
                bool changed = false;
                for (size_t g = 0; g < groups.size(); ++g) {
                    const QString value = evaluator_.evaluate(groups[g]->condition());
                    // For groups A and B and the rows (1,x), (1,y), (2,y), the second row reprints
                    // B alone; the third reprints both, although B's value is still y.
                    changed = changed || values[g] != value;  // an outer change reprints the inner groups
                    values[g] = value;
                    // A header hidden by its event or design gives no outline line and starts no
                    // group in the table.
                    if (changed && printBand(*groups[g])) startGroup(*groups[g], g == 0);
                    if (cancelled_) break;
                }
                // A row joins the table when its band printed; one that a before-print event hides
                // is left out of it too.
                if (!cancelled_ && printBand(*master)) table_.recordRow();
            }
            walkEnd.completed = true;
        }
        table_.finish();
        // After a cancel the page in progress is dropped, and the finished ones stay in the
        // output.
        if (!cancelled_) finishPage();
        return !cancelled_;
    }

private:
    double top() const { return page_.topMargin; }

    void startPage() {
        current_ = PreparedPage{};
        current_.width = float(page_.widthMm());
        current_.height = float(page_.heightMm());
        // The number is set before the headers are laid out, since their texts may print it.
        evaluator_.setPageNumber(++pageNumber_);
        cursor_ = top();
        bodyStarted_ = false;
        double footers = 0;
        for (ReportBand* footer : report_.bands(BandKind::PageFooter))
            if (footer->Visible) footers += footer->height;
        // The lowest place a band may reach: a page of 297 mm with a bottom margin of 10 and
        // footers of 12 gives 275.
        limit_ = page_.heightMm() - page_.bottomMargin - footers;
        for (ReportBand* header : report_.bands(BandKind::PageHeader)) printFixed(*header);
        for (ReportBand* header : report_.bands(BandKind::ColumnHeader)) printFixed(*header);
    }

    void finishPage() {
        double bottom = page_.heightMm() - page_.bottomMargin;
        const auto footers = report_.bands(BandKind::PageFooter);
        std::vector<ReportBand*> visible;
        for (ReportBand* footer : footers) {
            fire(footer->OnBeforePrint);
            if (footer->Visible) visible.push_back(footer);
        }
        // The heights are summed first to find where the stack begins: with the bottom at 287,
        // footers of 8 and 4 start at 275 and 283. The loop below lays each one out again because
        // emit() takes no band and places the last layout.
        for (ReportBand* footer : visible) bottom -= layout_.layout(*footer);
        for (ReportBand* footer : visible) {
            const double height = layout_.layout(*footer);
            layout_.emit(current_, {page_.leftMargin, bottom});
            bottom += height;
            fire(footer->OnAfterPrint);
        }
        output_.addPage(current_);
        if (engine_.onProgress_ && !engine_.onProgress_(output_.pageCount())) cancelled_ = true;
    }

    // Page and column headers: at the top of every page, never breaking it.
    void printFixed(ReportBand& band) {
        // The event comes before the visibility test, so a handler can show or hide the band for
        // this very page.
        fire(band.OnBeforePrint);
        if (!band.Visible) return;
        place(layout_.layout(band));
        fire(band.OnAfterPrint);
    }

    // Group headers and data: a band that does not fit below what the page holds goes to the
    // next page (a band taller than an empty page prints anyway). True when the band printed.
    bool printBand(ReportBand& band) {
        fire(band.OnBeforePrint);
        if (!band.Visible) return false;
        double height = layout_.layout(band);
        // With the cursor at 270 and a limit of 275, a band of 8 moves on. The flag stops a band
        // taller than the page from breaking page after page, and the 0.001 absorbs rounding in
        // the sums.
        if (bodyStarted_ && cursor_ + height > limit_ + 0.001) {
            finishPage();
            if (cancelled_) return false;
            startPage();
            height = layout_.layout(band);  // again: [PAGE#] changed
        }
        // Kept for markRow() and startGroup(), which run after the cursor has moved past the band.
        bandTop_ = cursor_;
        place(height);
        bodyStarted_ = true;
        if (band.RowKey) markRow(band.RowKey(), height);
        fire(band.OnAfterPrint);
        return true;
    }

    // A group header has printed: its outline line, and (outermost groups) a new group of the
    // run's table.
    void startGroup(const ReportBand& band, bool outermost) {
        // The page in progress is not in the output yet, so pageCount() is its index counted from
        // 0; markRow() relies on the same.
        if (!band.outlineText().parts().empty())
            output_.outline().push_back({evaluator_.evaluate(band.outlineText()).simplified(), output_.pageCount(), float(bandTop_)});
        if (outermost) table_.startGroup();
    }

    // A tagged band printed: where its row is, for whoever explains it.
    void markRow(const QString& key, double height) {
        if (!key.isEmpty()) output_.rowMarks().push_back({output_.pageCount(), float(bandTop_), float(height), key});
    }

    void place(double height) {
        layout_.emit(current_, {page_.leftMargin, cursor_});
        cursor_ += height;
    }

    void fire(const ReportBand::Event& event) {
        if (event) event(report_);
    }

    ReportEngine& engine_;
    ReportTemplate& report_;
    PreparedReport& output_;
    // Declared before the layout and the recorder, which are constructed with it: members are
    // initialised in the order of declaration.
    ExpressionEvaluator evaluator_;
    BandLayout layout_;
    TableRecorder table_;
    const PageSettings& page_;
    PreparedPage current_;
    int pageNumber_ = 0;
    double cursor_ = 0, limit_ = 0, bandTop_ = 0;
    bool bodyStarted_ = false;
    bool cancelled_ = false;
};

ReportEngine::ReportEngine(ReportTemplate& report, PreparedReport& output) : report_(report), output_(output) {}
ReportEngine::~ReportEngine() = default;

// The name is read once, here, and a second dataset of the same name replaces the first. The
// engine does not own the dataset, which has to live until run() returns.
void ReportEngine::addDataset(ReportDataset* dataset) { datasets_.insert(dataset->userName(), dataset); }
void ReportEngine::setVariableCallback(VariableCallback callback) { onGetValue_ = std::move(callback); }
void ReportEngine::setProgressCallback(ProgressCallback callback) { onProgress_ = std::move(callback); }

bool ReportEngine::run() {
    VisibilityGuard restore(report_);
    Run run(*this);
    return run.execute();
}
