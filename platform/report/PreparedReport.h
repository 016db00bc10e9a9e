// Prepared pages: the engine's output and the one model every output draws. A page is a list
// of positioned rectangles (fill and frame lines per side), images and text lines, in mm from
// the page's top-left corner. Fonts, images and band names are pooled once per report; each
// finished page is packed into a compressed blob, kept in memory up to a limit and spilled to
// a temporary file beyond it, so a report of tens of thousands of pages stays small. Prepared
// pages are read back one at a time (the preview, the renderers); they are never edited.
// Beside the pages it holds the run's outline (where each group starts), its table of rows
// (ReportTable.h), and what stands behind the printed rows with the run's stamp
// (ReportTrace.h). Also saves and opens a prepared report file (FORMAT.md), and dumps pages as
// plain text for tests.
#pragma once

#include "platform/report/ReportTable.h"
#include "platform/report/ReportTemplate.h"
#include "platform/report/ReportTrace.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <memory>
#include <vector>

struct PreparedRect {
    QRectF rect;
    QRgb fill = 0;          // alpha 0: no fill
    QRgb frameColor = 0;
    float frameWidth = 0;   // mm
    unsigned char frameSides = FrameNone;
};

struct PreparedImage {
    QRectF rect;       // where it is drawn, mm
    QRectF source;     // part of the image drawn, pixels
    int image = 0;     // pool index
};

struct PreparedText {
    float x = 0, top = 0;  // left end and top of the line, mm (baseline = top + font ascent)
    int font = 0;          // pool index
    QRgb color = 0xff000000;
    int band = 0;          // index into the page's bands: the band it was printed in
    QString text;
};

struct PreparedBand {
    int name = 0;
    float top = 0, height = 0;
};

struct PreparedPage {
    float width = 0, height = 0;  // mm
    std::vector<PreparedBand> bands;
    std::vector<PreparedRect> rects;
    std::vector<PreparedImage> images;
    std::vector<PreparedText> texts;
};

// A line of the outline: a group's caption and where it starts.
struct PreparedOutlineItem {
    QString text;
    int page = 0;   // 0-based
    float top = 0;  // mm from the page's top
};

struct PreparedFont {
    ReportFont font;
    float ascent = 0;       // mm
    float lineSpacing = 0;  // mm
};

class PreparedReport {
public:
    PreparedReport();
    ~PreparedReport();
    PreparedReport(const PreparedReport&) = delete;
    PreparedReport& operator=(const PreparedReport&) = delete;

    void clear();
    int pageCount() const { return int(pages_.size()); }
    void addPage(const PreparedPage& page);
    // The page at index (0-based); the last one read is kept decoded.
    const PreparedPage& page(int index) const;
    // A page's size in mm, without unpacking it.
    QSizeF pageSize(int index) const { return pages_[size_t(index)].sizeMm; }

    std::vector<PreparedOutlineItem>& outline() { return outline_; }
    const std::vector<PreparedOutlineItem>& outline() const { return outline_; }
    std::vector<PreparedTable>& tables() { return tables_; }
    const std::vector<PreparedTable>& tables() const { return tables_; }
    std::vector<PreparedRowMark>& rowMarks() { return rowMarks_; }
    const std::vector<PreparedRowMark>& rowMarks() const { return rowMarks_; }
    PreparedTrace& trace() { return trace_; }
    const PreparedTrace& trace() const { return trace_; }
    PreparedStamp& stamp() { return stamp_; }
    const PreparedStamp& stamp() const { return stamp_; }
    // The table of the trace's lines; nullptr when the report has none.
    const PreparedTable* traceTable() const;
    // The key of the tagged row printed across height yMm of page; empty when none is there.
    QString rowKeyAt(int page, double yMm) const;
    // The marks of each key, in print order.
    QHash<QString, std::vector<const PreparedRowMark*>> marksByKey() const;
    // The texts printed inside marks, top to bottom and left to right.
    QStringList rowTexts(const std::vector<const PreparedRowMark*>& marks) const;

    int fontIndex(const ReportFont& font);
    const PreparedFont& font(int index) const { return fonts_[index]; }
    int fontCount() const { return int(fonts_.size()); }
    // The image held by a blob, pooled by content; -1 when the bytes are no image.
    int imageIndex(const QByteArray& bytes);
    const QImage& image(int index) const { return images_[index].image; }
    int imageCount() const { return int(images_.size()); }
    int bandNameIndex(const QString& name);
    const QString& bandName(int index) const { return bandNames_[index]; }

    // Bytes of packed pages held in memory before further pages go to the temporary file.
    void setMemoryLimit(qint64 bytes) { memoryLimit_ = bytes; }
    qint64 bytesInMemory() const { return bytesInMemory_; }
    bool spilled() const { return spill_ != nullptr; }

    // A prepared report file; false with a message on failure (the pages held are kept when
    // opening fails): a file of another format version, one that is not a prepared report and
    // a damaged one (its checksum, or its structure, does not hold) are told apart.
    bool save(const QString& path, QString* error) const;
    bool open(const QString& path, QString* error);

    // One line per page, band and text line: positions in mm with one decimal.
    QString dump() const;

private:
    struct StoredPage {
        qint64 offset = -1;   // in the spill file, or -1 when held in memory
        int size = 0;
        QSizeF sizeMm;
        QByteArray blob;
    };
    struct PooledImage {
        QByteArray bytes;
        QImage image;
        size_t hash = 0;
    };
    void addBlob(QByteArray blob, QSizeF sizeMm);
    QByteArray blob(int index) const;

    std::vector<PreparedFont> fonts_;
    std::vector<PooledImage> images_;
    QStringList bandNames_;
    std::vector<StoredPage> pages_;
    std::vector<PreparedOutlineItem> outline_;
    std::vector<PreparedTable> tables_;
    std::vector<PreparedRowMark> rowMarks_;
    PreparedTrace trace_;
    PreparedStamp stamp_;
    std::unique_ptr<QTemporaryFile> spill_;
    qint64 memoryLimit_ = 64 * 1024 * 1024;
    qint64 bytesInMemory_ = 0;
    mutable int cachedIndex_ = -1;
    mutable PreparedPage cached_;
};

// compareTraces on two reports of the same run, and their printed rows too: a row whose printed
// texts are not those the same data prints now is named, so a file whose pages were edited (its
// checksum made again) does not pass for unchanged.
TraceComparison compareReports(const PreparedReport& saved, const PreparedReport& fresh);

