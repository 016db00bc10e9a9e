// Storage of prepared pages: packing, the memory limit with its spill file, the pools, the
// prepared-report file (FORMAT.md) and the text dump.
#include "platform/report/PreparedReport.h"

#include "platform/report/ExportTarget.h"
#include "platform/report/ReportFonts.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <zlib.h>

namespace {

// The eight characters go to the file without the closing zero. open() compares the first six with
// kMagicFamily to tell a foreign file from a report in another format version, then all eight.
constexpr char kFileMagic[] = "QXPREP01";
constexpr char kMagicFamily[] = "QXPREP";  // followed by the two digits of the format version
constexpr quint32 kTraceSections = 0x51585332;  // "QXS2": marks, trace and stamp follow
constexpr qint32 kRevision = 3;  // of version 01: 1 had no sections, 2 no key columns in the trace
constexpr char kChecksumTag[] = "QXSHA256";     // then the SHA-256 of every byte before the tag
// The tag's eight characters without the closing zero, then the 32 bytes of a SHA-256 digest.
constexpr qint64 kChecksumSize = 8 + 32;

// Writes to the file and hashes what it writes, so the file can end with its own checksum.
class HashingWriter : public QIODevice {
public:
    // Keeps a reference to the target, which must be open and outlive this object.
    explicit HashingWriter(QIODevice& target) : target_(target) { open(QIODevice::WriteOnly); }
    QByteArray result() const { return hash_.result(); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // The target's own result goes back to the caller, so a short write reaches QDataStream's
    // status, which save() checks before it commits.
    qint64 writeData(const char* data, qint64 size) override {
        hash_.addData(QByteArrayView(data, size));
        return target_.write(data, size);
    }

private:
    QIODevice& target_;
    QCryptographicHash hash_{QCryptographicHash::Sha256};
};

// Whether file ends with a checksum tag; then false when the bytes before it do not match it.
bool checksumHolds(QFile& file, bool& present) {
    // A file that is too short for a checksum or lacks the tag passes with `present` false, and
    // open() then reads it to its last byte. Only a tagged file can fail here.
    present = false;
    const qint64 size = file.size();
    if (size < kChecksumSize || !file.seek(size - kChecksumSize)) return true;
    const QByteArray tail = file.read(kChecksumSize);
    if (!tail.startsWith(kChecksumTag)) return true;
    present = true;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    file.seek(0);
    // Hashes in pieces of at most 1 MiB, so a long report is not held in memory for this. A read
    // that yields nothing before the tag is reached counts as a mismatch, which also keeps the
    // loop from running forever.
    for (qint64 left = size - kChecksumSize; left > 0;) {
        const QByteArray chunk = file.read(std::min<qint64>(left, 1 << 20));
        if (chunk.isEmpty()) return false;
        hash.addData(chunk);
        left -= chunk.size();
    }
    file.seek(0);
    return hash.result() == tail.mid(8);
}
constexpr int kCompression = 1;  // fast: pages are written once and read a few times

// Appends raw values one after another, with no marks between the fields. Unpacker must therefore
// read the same types in the same order, and a change in packPage() needs the same change in
// unpackPage().
class Packer {
public:
    template <typename T> void put(T value) {
        // Copied with memcpy because a value may start at any offset, aligned or not.
        const auto at = bytes.size();
        bytes.resize(at + qsizetype(sizeof(T)));
        std::memcpy(bytes.data() + at, &value, sizeof(T));
    }
    void putRect(const QRectF& r) {
        put(float(r.x())), put(float(r.y())), put(float(r.width())), put(float(r.height()));
    }
    // The length is stored in UTF-16 units as 16 bits, so a text is cut after 65535 units. "abc"
    // takes 2 + 3 * 2 = 8 bytes.
    void putText(const QString& text) {
        const auto units = quint16(qMin<qsizetype>(text.size(), 0xffff));
        put(units);
        bytes.append(reinterpret_cast<const char*>(text.utf16()), units * 2);
    }
    QByteArray bytes;
};

// Reads what Packer wrote. It holds a reference, so the byte array must be a variable that
// outlives it, not a temporary. A read past the end yields zero or an empty text and sets
// failed(), which stays set, so callers may check after several reads.
class Unpacker {
public:
    explicit Unpacker(const QByteArray& bytes) : bytes_(bytes) {}
    template <typename T> T get() {
        T value{};
        if (pos_ + qsizetype(sizeof(T)) > bytes_.size()) {
            failed_ = true;
            return value;
        }
        std::memcpy(&value, bytes_.constData() + pos_, sizeof(T));
        pos_ += sizeof(T);
        return value;
    }
    QRectF getRect() {
        // Initialisers within one declaration run from left to right, which keeps the x, y, width,
        // height order of putRect().
        const float x = get<float>(), y = get<float>(), w = get<float>(), h = get<float>();
        return {x, y, w, h};
    }
    QString getText() {
        const auto units = get<quint16>();
        if (pos_ + units * 2 > bytes_.size()) {
            failed_ = true;
            return {};
        }
        QString text(reinterpret_cast<const QChar*>(bytes_.constData() + pos_), units);
        pos_ += units * 2;
        return text;
    }
    // A count that the remaining bytes could hold, so a damaged blob cannot ask for gigabytes.
    quint32 getCount(int minItemSize) {
        const auto count = get<quint32>();
        // minItemSize is the fewest bytes one item takes. With 600 bytes left, a count of 100
        // items of 12 bytes asks for 1200 and is refused. The product is taken in 64 bits, so a
        // huge count cannot wrap around and pass.
        if (qint64(count) * minItemSize > bytes_.size() - pos_) {
            failed_ = true;
            return 0;
        }
        return count;
    }
    bool failed() const { return failed_; }

private:
    const QByteArray& bytes_;
    qsizetype pos_ = 0;
    bool failed_ = false;
};

// The page size comes first because packedPageSize() reads only that. Each list follows its own
// count, and the casts fix the width of every field, which the item sizes in unpackPage() rely on.
QByteArray packPage(const PreparedPage& page) {
    Packer p;
    p.put(page.width), p.put(page.height);
    p.put(quint32(page.bands.size()));
    for (const PreparedBand& b : page.bands) p.put(qint32(b.name)), p.put(b.top), p.put(b.height);
    p.put(quint32(page.rects.size()));
    for (const PreparedRect& r : page.rects) {
        p.putRect(r.rect);
        p.put(quint32(r.fill)), p.put(quint32(r.frameColor)), p.put(r.frameWidth), p.put(quint8(r.frameSides));
    }
    p.put(quint32(page.images.size()));
    for (const PreparedImage& i : page.images) p.putRect(i.rect), p.putRect(i.source), p.put(qint32(i.image));
    p.put(quint32(page.texts.size()));
    for (const PreparedText& t : page.texts) {
        p.put(t.x), p.put(t.top), p.put(quint16(t.font)), p.put(quint32(t.color)), p.put(quint16(t.band));
        p.putText(t.text);
    }
    return qCompress(p.bytes, kCompression);
}

// Pages unpack to some tens of KB; a blob that claims more, or inflates past what it claims,
// is damaged (or made to exhaust memory) and unpacks to nothing.
constexpr quint32 kMaxPageBytes = 16u << 20;

// qUncompress with a bound: qCompress's big-endian size header, then the zlib stream, which
// must inflate to exactly that size.
QByteArray inflatePage(const QByteArray& blob) {
    if (blob.size() < 4) return {};
    const quint32 declared = qFromBigEndian<quint32>(blob.constData());
    // Checked before the buffer is allocated, so the header alone cannot cause a large allocation.
    if (declared > kMaxPageBytes) return {};
    QByteArray bytes(qsizetype(declared), Qt::Uninitialized);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return {};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(blob.constData() + 4));
    z.avail_in = uInt(blob.size() - 4);
    z.next_out = reinterpret_cast<Bytef*>(bytes.data());
    z.avail_out = uInt(declared);
    // The output space is exactly the declared size, so a stream that holds more cannot reach
    // Z_STREAM_END. One that holds less ends early: 80 bytes where 100 were declared fails on
    // total_out. Either way the half-filled buffer is dropped.
    const int result = inflate(&z, Z_FINISH);
    const bool whole = result == Z_STREAM_END && z.total_out == declared;
    inflateEnd(&z);
    return whole ? bytes : QByteArray();
}

// Unpacks a page; pool indexes outside the pools drop the item, so a damaged file cannot make
// a renderer read out of bounds.
PreparedPage unpackPage(const QByteArray& blob, int fonts, int images) {
    // A blob that does not inflate gives no bytes, and the result is then a page of size 0 x 0
    // without items.
    const QByteArray bytes = inflatePage(blob);
    Unpacker u(bytes);
    PreparedPage page;
    page.width = u.get<float>(), page.height = u.get<float>();
    // The numbers given to getCount() are the bytes of one item: 3 * 4 = 12 for a band, 16 + 4 + 4
    // + 4 + 1 = 29 for a rectangle, 16 + 16 + 4 = 36 for an image. For a text, 16 covers the
    // fields before the string, so it is a lower bound.
    for (quint32 n = u.getCount(12); n > 0 && !u.failed(); --n) {
        PreparedBand b;
        b.name = u.get<qint32>(), b.top = u.get<float>(), b.height = u.get<float>();
        page.bands.push_back(b);
    }
    for (quint32 n = u.getCount(29); n > 0 && !u.failed(); --n) {
        PreparedRect r;
        r.rect = u.getRect();
        r.fill = u.get<quint32>(), r.frameColor = u.get<quint32>(), r.frameWidth = u.get<float>();
        r.frameSides = u.get<quint8>();
        page.rects.push_back(r);
    }
    for (quint32 n = u.getCount(36); n > 0 && !u.failed(); --n) {
        PreparedImage i;
        i.rect = u.getRect(), i.source = u.getRect(), i.image = u.get<qint32>();
        // Tested after all fields of the item are read, so that dropping it leaves the position at
        // the start of the next one. This also drops the -1 that imageIndex() gives for bytes it
        // cannot decode.
        if (i.image >= 0 && i.image < images) page.images.push_back(i);
    }
    for (quint32 n = u.getCount(16); n > 0 && !u.failed(); --n) {
        PreparedText t;
        t.x = u.get<float>(), t.top = u.get<float>(), t.font = u.get<quint16>();
        t.color = u.get<quint32>(), t.band = u.get<quint16>();
        t.text = u.getText();
        // The band index can be checked here because the bands were unpacked first and none of
        // them is dropped, so their positions are those the texts were packed with.
        if (t.font < fonts && t.band < int(page.bands.size())) page.texts.push_back(std::move(t));
    }
    return page;
}

// The size a packed page starts with.
QSizeF packedPageSize(const QByteArray& blob) {
    // Inflates the whole page to reach its first eight bytes. A damaged blob comes out as 0 x 0,
    // which plausiblePageSize() refuses, so open() finds broken pages this way.
    const QByteArray bytes = inflatePage(blob);
    Unpacker u(bytes);
    const float width = u.get<float>(), height = u.get<float>();
    return {width, height};
}

// A page of a file is between 1 cm and 5 m a side, so the preview's pixels stay countable.
bool plausiblePageSize(QSizeF size) {
    auto side = [](double mm) { return std::isfinite(mm) && mm >= 10 && mm <= 5000; };
    return side(size.width()) && side(size.height());
}

// Every list is preceded by its count, from tables down to cells. readTables() follows the same
// nesting, so a field added here must be read at the same place there.
void writeTables(QDataStream& out, const std::vector<PreparedTable>& tables) {
    out << quint32(tables.size());
    for (const PreparedTable& t : tables) {
        out << t.name << t.groupLabel << quint32(t.columns.size());
        for (const PreparedColumn& c : t.columns) out << c.title << quint8(c.kind) << c.format;
        out << quint32(t.groups.size());
        for (const PreparedGroup& g : t.groups) {
            out << g.caption << quint32(g.headers.size());
            for (const auto& [label, text] : g.headers) out << label << text;
            out << quint32(g.rows.size());
            for (const auto& row : g.rows) {
                out << quint32(row.size());
                for (const PreparedCell& cell : row) out << cell.text << cell.value << cell.hasValue;
            }
        }
    }
}

// Counts read from a file are checked against what is left of it, so a damaged file cannot ask
// for gigabytes.
bool readCount(QDataStream& in, quint32& count) {
    in >> count;
    // An item takes at least one byte in the file, so a count above the bytes left cannot be true:
    // 5000 items with 300 bytes left is refused before anything is reserved for them.
    return in.status() == QDataStream::Ok && qint64(count) <= in.device()->bytesAvailable();
}

// On failure `tables` may already hold some entries. open() passes a local vector and discards it
// then.
bool readTables(QDataStream& in, std::vector<PreparedTable>& tables) {
    quint32 count = 0;
    if (!readCount(in, count)) return false;
    for (quint32 i = 0; i < count; ++i) {
        PreparedTable t;
        quint32 n = 0;
        in >> t.name >> t.groupLabel;
        if (!readCount(in, n)) return false;
        for (quint32 c = 0; c < n; ++c) {
            PreparedColumn column;
            quint8 kind = 0;
            in >> column.title >> kind >> column.format;
            // A kind above Date, the highest value accepted, becomes Text, so the column is still
            // shown rather than the file refused.
            column.kind = kind <= quint8(ColumnKind::Date) ? ColumnKind(kind) : ColumnKind::Text;
            t.columns.push_back(column);
        }
        if (!readCount(in, n)) return false;
        for (quint32 g = 0; g < n; ++g) {
            PreparedGroup group;
            quint32 headers = 0, rows = 0;
            in >> group.caption;
            if (!readCount(in, headers)) return false;
            for (quint32 h = 0; h < headers; ++h) {
                QString label, text;
                in >> label >> text;
                group.headers.emplace_back(label, text);
            }
            if (!readCount(in, rows)) return false;
            for (quint32 r = 0; r < rows; ++r) {
                quint32 cells = 0;
                if (!readCount(in, cells)) return false;
                std::vector<PreparedCell> row(cells);
                for (PreparedCell& cell : row) in >> cell.text >> cell.value >> cell.hasValue;
                group.rows.push_back(std::move(row));
            }
            t.groups.push_back(std::move(group));
        }
        tables.push_back(std::move(t));
    }
    // A stream keeps its first error, so the plain reads in the loops need no check of their own.
    // The loops end anyway, as their counts were bounded by readCount().
    return in.status() == QDataStream::Ok;
}

void writeTraceSections(QDataStream& out, const std::vector<PreparedRowMark>& marks, const PreparedTrace& trace,
                        const PreparedStamp& stamp) {
    // The revision tells readTraceSections() which fields follow. A field added to these sections
    // needs a higher kRevision and a condition in the reader, as keyColumns has.
    out << kTraceSections << kRevision << quint32(marks.size());
    for (const PreparedRowMark& m : marks) out << qint32(m.page) << m.top << m.height << m.key;
    out << trace.table << qint32(trace.keyColumns) << quint32(trace.entries.size());
    for (const TraceEntry& e : trace.entries) {
        out << e.key << e.caption << quint32(e.figures.size());
        for (const auto& [title, text] : e.figures) out << title << text;
        out << e.notes << qint32(e.firstLine) << qint32(e.lineCount) << e.digest;
    }
    out << quint32(stamp.shown.size());
    for (const auto& [label, text] : stamp.shown) out << label << text;
    out << quint32(stamp.values.size());
    for (const auto& [name, value] : stamp.values) out << name << value;
    out << stamp.digest;
}

bool readPairs(QDataStream& in, std::vector<std::pair<QString, QString>>& pairs) {
    quint32 n = 0;
    if (!readCount(in, n)) return false;
    for (quint32 i = 0; i < n; ++i) {
        QString first, second;
        in >> first >> second;
        pairs.emplace_back(first, second);
    }
    return in.status() == QDataStream::Ok;
}

bool readTraceSections(QDataStream& in, int pages, std::vector<PreparedRowMark>& marks, PreparedTrace& trace,
                       PreparedStamp& stamp) {
    quint32 tag = 0, n = 0;
    qint32 revision = 0;
    in >> tag >> revision;
    if (tag != kTraceSections || revision < 2 || !readCount(in, n)) return false;
    for (quint32 i = 0; i < n; ++i) {
        PreparedRowMark m;
        qint32 page = 0;
        in >> page >> m.top >> m.height >> m.key;
        // A mark on a page the file does not have makes the whole file invalid, unlike an outline
        // item, whose page open() clamps.
        if (page < 0 || page >= pages) return false;
        m.page = page;
        marks.push_back(m);
    }
    in >> trace.table;
    // Revision 2 has no such field, and reading it there would shift everything after it by four
    // bytes. The trace then keeps its default value.
    if (revision >= 3) {
        qint32 keyColumns = 0;
        in >> keyColumns;
        trace.keyColumns = std::max(0, int(keyColumns));
    }
    if (!readCount(in, n)) return false;
    for (quint32 i = 0; i < n; ++i) {
        TraceEntry e;
        qint32 first = 0, count = 0;
        in >> e.key >> e.caption;
        if (!readPairs(in, e.figures)) return false;
        in >> e.notes >> first >> count >> e.digest;
        if (first < 0 || count < 0) return false;
        e.firstLine = first, e.lineCount = count;
        trace.entries.push_back(std::move(e));
    }
    if (!readPairs(in, stamp.shown) || !readPairs(in, stamp.values)) return false;
    in >> stamp.digest;
    return in.status() == QDataStream::Ok;
}

QString mm(double value) { return QString::number(value, 'f', 1); }

}  // namespace

PreparedReport::PreparedReport() = default;
PreparedReport::~PreparedReport() = default;

// Drops the pages and all that refers to them, but leaves the fonts, images and band names, so
// indexes handed out earlier still hold. Resetting the cached index matters: otherwise page()
// could return a page of the former content under the same number.
void PreparedReport::clear() {
    pages_.clear();
    outline_.clear();
    tables_.clear();
    rowMarks_.clear();
    trace_ = {};
    stamp_ = {};
    spill_.reset();
    bytesInMemory_ = 0;
    cachedIndex_ = -1;
    cached_ = {};
}

void PreparedReport::addPage(const PreparedPage& page) { addBlob(packPage(page), QSizeF(page.width, page.height)); }

void PreparedReport::addBlob(QByteArray blob, QSizeF sizeMm) {
    blob.squeeze();  // qCompress leaves the capacity of the uncompressed page
    StoredPage stored;
    stored.size = int(blob.size());
    stored.sizeMm = sizeMm;
    // The first blob that would pass the limit opens the spill file, and later ones go there too,
    // however small. With a limit of 100 and 90 in use, a blob of 20 starts the file and one of 5
    // follows it. Pages stored earlier stay in memory.
    if (!spill_ && bytesInMemory_ + blob.size() > memoryLimit_) {
        spill_ = std::make_unique<QTemporaryFile>();
        if (!spill_->open()) spill_.reset();  // no temporary space: keep pages in memory
    }
    if (spill_) {
        // blob() moves the position of the same file when it reads, so each write must first
        // return to the end.
        spill_->seek(spill_->size());
        stored.offset = spill_->pos();
        if (spill_->write(blob) == blob.size()) {
            pages_.push_back(std::move(stored));
            return;
        }
        // The write fell short. A negative offset tells blob() that the page is in memory, and the
        // code below keeps it there even beyond the limit.
        stored.offset = -1;
    }
    bytesInMemory_ += blob.size();
    stored.blob = std::move(blob);
    pages_.push_back(std::move(stored));
}

// Returns the page still packed, from memory or from the spill file. The index is not checked
// here, so callers must stay below pageCount().
QByteArray PreparedReport::blob(int index) const {
    const StoredPage& stored = pages_[size_t(index)];
    if (stored.offset < 0) return stored.blob;
    spill_->seek(stored.offset);
    return spill_->read(stored.size);
}

// Keeps one unpacked page. The reference, and pointers into the page, last only until page() is
// called with another index or the report is cleared, so finish with one page before asking for
// the next.
const PreparedPage& PreparedReport::page(int index) const {
    Q_ASSERT(index >= 0 && index < pageCount());
    if (index != cachedIndex_) {
        cached_ = unpackPage(blob(index), fontCount(), imageCount());
        cachedIndex_ = index;
    }
    return cached_;
}

// Equal fonts share one entry. Entries are only appended here, so an index stored in a page stays
// valid. The metrics are measured once, on first use, and save() writes them along with the font.
int PreparedReport::fontIndex(const ReportFont& font) {
    for (size_t i = 0; i < fonts_.size(); ++i)
        if (fonts_[i].font == font) return int(i);
    const FontMetricsMm metrics(font);
    fonts_.push_back({font, float(metrics.ascent()), float(metrics.lineSpacing())});
    return int(fonts_.size() - 1);
}

int PreparedReport::imageIndex(const QByteArray& bytes) {
    const size_t hash = qHash(bytes);
    // The hash rules out most entries cheaply, and the bytes are compared only when it matches,
    // since different images can share a hash. Undecodable bytes give -1 and are not pooled.
    for (size_t i = 0; i < images_.size(); ++i)
        if (images_[i].hash == hash && images_[i].bytes == bytes) return int(i);
    QImage image = QImage::fromData(bytes);
    if (image.isNull()) return -1;
    images_.push_back({bytes, std::move(image), hash});
    return int(images_.size() - 1);
}

int PreparedReport::bandNameIndex(const QString& name) {
    const auto index = bandNames_.indexOf(name);
    if (index >= 0) return int(index);
    bandNames_.append(name);
    return int(bandNames_.size() - 1);
}

bool PreparedReport::save(const QString& path, QString* error) const {
    if (const QString why = exportTargetRefusal(path); !why.isEmpty()) {
        if (error) *error = QStringLiteral("No se puede escribir %1: %2").arg(path, why);
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a save
    // that fails midway leaves an earlier report at this path as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = QStringLiteral("No se puede escribir %1: %2").arg(path, file.errorString());
        return false;
    }
    HashingWriter hashing(file);
    QDataStream out(&hashing);
    out.writeRawData(kFileMagic, 8);
    out << quint32(fonts_.size());
    for (const PreparedFont& f : fonts_)
        out << f.font.family << f.font.sizePt << quint8(f.font.style) << f.ascent << f.lineSpacing;
    out << quint32(images_.size());
    for (const PooledImage& i : images_) out << i.bytes;
    out << bandNames_;
    out << quint32(pages_.size());
    // Pages are written as they are stored, without unpacking, and fetched one at a time, so a
    // spilled report does not return to memory as a whole.
    for (int i = 0; i < pageCount(); ++i) out << blob(i);
    out << quint32(outline_.size());
    for (const PreparedOutlineItem& item : outline_) out << item.text << qint32(item.page) << item.top;
    writeTables(out, tables_);
    writeTraceSections(out, rowMarks_, trace_, stamp_);
    // Must be taken before the tag is written: the tag and the digest pass through the same
    // hashing device and would change the result.
    const QByteArray checksum = hashing.result();
    out.writeRawData(kChecksumTag, 8);
    out.writeRawData(checksum.constData(), int(checksum.size()));
    if (out.status() != QDataStream::Ok || !file.commit()) {
        if (error) *error = QStringLiteral("No se puede escribir %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// Reads everything into local variables and touches the report only once all checks have passed,
// so a failed open leaves the current content in place.
bool PreparedReport::open(const QString& path, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = QStringLiteral("No se puede abrir %1: %2").arg(path, why);
        return false;
    };
    // A folder, a pipe or a device is no report (opening a pipe would wait for a writer).
    if (const QString why = exportTargetRefusal(path); !why.isEmpty()) return fail(why);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString());
    char magic[8];
    if (file.read(magic, 8) != 8 || std::memcmp(magic, kMagicFamily, 6) != 0)
        return fail(QStringLiteral("no es un informe preparado"));
    if (std::memcmp(magic, kFileMagic, 8) != 0)
        return fail(QStringLiteral("es un informe preparado de otra versión (formato %1); esta versión lee el formato %2")
                        .arg(QString::fromLatin1(magic + 6, 2), QString::fromLatin1(kFileMagic + 6, 2)));
    bool withChecksum = false;
    if (!checksumHolds(file, withChecksum)) return fail(QStringLiteral("el archivo está dañado"));
    // Where the content stops. In a file of 1000 bytes with a checksum this is 960, and without it
    // the tests for further sections below would take the checksum for one.
    const qint64 end = file.size() - (withChecksum ? kChecksumSize : 0);
    file.seek(8);
    QDataStream in(&file);

    std::vector<PreparedFont> fonts;
    quint32 count = 0;
    in >> count;
    // The count is not checked beforehand in this loop and the next ones. One that is too high
    // ends at the first read that fails, and the status check further down refuses the file.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        PreparedFont f;
        quint8 style = 0;
        in >> f.font.family >> f.font.sizePt >> style >> f.ascent >> f.lineSpacing;
        f.font.style = style;
        fonts.push_back(f);
    }
    std::vector<PooledImage> images;
    in >> count;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        PooledImage image;
        in >> image.bytes;
        // An image that does not decode still takes its place in the pool, because the pages refer
        // to images by position.
        image.image = QImage::fromData(image.bytes);
        image.hash = qHash(image.bytes);
        images.push_back(std::move(image));
    }
    QStringList bandNames;
    in >> bandNames >> count;
    std::vector<QByteArray> blobs;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QByteArray blob;
        in >> blob;
        blobs.push_back(std::move(blob));
    }
    // Files written before outlines and tables were kept end after the pages; those written
    // before the trace, after the tables.
    std::vector<PreparedOutlineItem> outline;
    std::vector<PreparedTable> tables;
    std::vector<PreparedRowMark> marks;
    PreparedTrace trace;
    PreparedStamp stamp;
    if (in.status() == QDataStream::Ok && file.pos() < end) {
        if (!readCount(in, count)) return fail(QStringLiteral("el archivo está dañado"));
        for (quint32 i = 0; i < count; ++i) {
            PreparedOutlineItem item;
            qint32 page = 0;
            in >> item.text >> page >> item.top;
            // With three pages, an item for page 7 is moved to index 2. Without pages the index is
            // 0.
            item.page = std::clamp(int(page), 0, std::max(0, int(blobs.size()) - 1));
            outline.push_back(item);
        }
        if (!readTables(in, tables)) return fail(QStringLiteral("el archivo está dañado"));
    }
    if (in.status() == QDataStream::Ok && file.pos() < end &&
        !readTraceSections(in, int(blobs.size()), marks, trace, stamp))
        return fail(QStringLiteral("el archivo está dañado"));
    if (in.status() != QDataStream::Ok) return fail(QStringLiteral("el archivo está dañado"));
    std::vector<QSizeF> sizes;
    // Tests every page before the report is changed.
    for (const QByteArray& blob : blobs) {
        sizes.push_back(packedPageSize(blob));
        if (!plausiblePageSize(sizes.back())) return fail(QStringLiteral("el archivo está dañado"));
    }

    // Has to come before the addBlob() calls, which append to the pages and count against the
    // memory limit from zero. The blobs are added as read, so a long report may spill again here.
    clear();
    fonts_ = std::move(fonts);
    images_ = std::move(images);
    bandNames_ = bandNames;
    for (size_t i = 0; i < blobs.size(); ++i) addBlob(std::move(blobs[i]), sizes[i]);
    outline_ = std::move(outline);
    tables_ = std::move(tables);
    rowMarks_ = std::move(marks);
    trace_ = std::move(trace);
    stamp_ = std::move(stamp);
    return true;
}

// The pointer leads into tables_ and is valid only while the tables stay unchanged. A trace
// without a table name gives null, even if some table has an empty name.
const PreparedTable* PreparedReport::traceTable() const {
    for (const PreparedTable& table : tables_)
        if (!trace_.table.isEmpty() && table.name == trace_.table) return &table;
    return nullptr;
}

QString PreparedReport::rowKeyAt(int page, double yMm) const {
    // The lower edge is excluded: a mark with top 50 and height 5 covers 50 but not 55, which
    // belongs to a row starting there. Where marks overlap, the first one wins.
    for (const PreparedRowMark& mark : rowMarks_)
        if (mark.page == page && yMm >= mark.top && yMm < mark.top + mark.height) return mark.key;
    return {};
}

// One key can have several marks, kept in the order of rowMarks_. The pointers lead into that
// vector, so the result must not outlive it or a change to it.
QHash<QString, std::vector<const PreparedRowMark*>> PreparedReport::marksByKey() const {
    QHash<QString, std::vector<const PreparedRowMark*>> marks;
    for (const PreparedRowMark& mark : rowMarks_) marks[mark.key].push_back(&mark);
    return marks;
}

QStringList PreparedReport::rowTexts(const std::vector<const PreparedRowMark*>& marks) const {
    QStringList texts;
    for (const PreparedRowMark* mark : marks) {
        if (mark->page >= pageCount()) continue;
        const PreparedPage& printed = page(mark->page);
        std::vector<const PreparedText*> inside;
        // The small allowance at the top catches a text whose position was rounded just above its
        // row. For top 20 and height 5, a text at 19.995 counts and one at 25 does not.
        for (const PreparedText& t : printed.texts)
            if (t.top >= mark->top - 0.01f && t.top < mark->top + mark->height) inside.push_back(&t);
        // Sorted from top to bottom, then left to right, so the result does not depend on the
        // order in which the texts were stored.
        std::sort(inside.begin(), inside.end(), [](const PreparedText* a, const PreparedText* b) {
            return std::tie(a->top, a->x) < std::tie(b->top, b->x);
        });
        // The strings are copied out before the next mark, whose page() call may replace the page
        // that these pointers lead into.
        for (const PreparedText* t : inside) texts << t->text;
    }
    return texts;
}

TraceComparison compareReports(const PreparedReport& saved, const PreparedReport& fresh) {
    TraceComparison result = compareTraces(saved.stamp(), saved.trace(), fresh.stamp(), fresh.trace());
    QHash<QString, size_t> freshByKey;  // the first fresh entry of each key
    // Runs backwards because insert() replaces an earlier value. For the keys A, B, A it stores 2
    // for A, then 1 for B, then 0 for A, so the first entry remains.
    for (size_t i = fresh.trace().entries.size(); i-- > 0;) freshByKey.insert(fresh.trace().entries.key(i), i);
    const auto savedMarks = saved.marksByKey(), freshMarks = fresh.marksByKey();
    for (const TraceEntry& entry : saved.trace().entries) {
        // A row the trace already names as changed prints otherwise now anyway.
        const auto found = freshByKey.constFind(entry.key);
        const std::optional<TraceEntry> now =
            found == freshByKey.constEnd() ? std::nullopt : std::optional<TraceEntry>(fresh.trace().entries[*found]);
        if (!now || now->digest != entry.digest || now->figures != entry.figures) continue;
        // Reached only when digest and figures agree, so a difference in the printed texts lies in
        // the pages and not in the data. A key without marks in both reports gives two empty lists
        // and passes.
        const QStringList printed = saved.rowTexts(savedMarks.value(entry.key)),
                          printedNow = fresh.rowTexts(freshMarks.value(entry.key));
        if (printed == printedNow) continue;
        result.unchanged = false;
        result.differences << QStringLiteral("%1: lo impreso en el informe (%2) no es lo que dan sus datos (%3)")
                                  .arg(entry.caption, printed.join(u' '), printedNow.join(u' '));
    }
    return result;
}

// Lists each text under its band, with pages numbered from 1 and lengths rounded to one decimal,
// so differences below that do not show. Rectangles and images are left out.
QString PreparedReport::dump() const {
    QString out;
    for (int p = 0; p < pageCount(); ++p) {
        const PreparedPage& pg = page(p);
        out += QStringLiteral("page %1 %2 x %3\n").arg(p + 1).arg(mm(pg.width), mm(pg.height));
        for (size_t b = 0; b < pg.bands.size(); ++b) {
            const PreparedBand& band = pg.bands[b];
            out += QStringLiteral("  band %1 top %2 height %3\n").arg(bandName(band.name), mm(band.top), mm(band.height));
            for (const PreparedText& t : pg.texts)
                if (t.band == int(b)) out += QStringLiteral("    text %1 %2 %3\n").arg(mm(t.x), mm(t.top), t.text);
        }
    }
    return out;
}
