// The packed rows: a row is its value count, then each value as the index of the alternative
// its variant stores, its kind, and the payload (integers zigzag-coded in 7-bit groups, doubles
// as their 8 bytes, texts and whole arrays as numbers into their own lists).
#include "platform/rtl/VariantRows.h"

#include <algorithm>
#include <cstring>

namespace {

// Builds each row in row_, copies it whole into a block and notes its block and offset in starts_;
// since values differ in length, reading walks forward from there. The enumerators must keep the
// order of the alternatives in Variant's Storage, because append writes index() and decode casts
// it back. append, decode and cellStart must also agree on the layout of each payload.
enum Stored : unsigned char { Nothing, Boolean, Signed, Unsigned, Real, Text, Elements, Bytes };

// The lowest seven bits come first, and a set top bit means more follow: AC 02 gives 44 + 256 =
// 300. p must stand on a number that writeVarint wrote and is left just past it.
uint64_t readVarint(const unsigned char*& p)
{
    uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const unsigned char b = *p++;
        value |= uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80)) return value;
    }
}

constexpr size_t kBlockSize = 64 * 1024;

// Moves the sign to bit 0 so that small negatives stay short: 0, -1, 1, -2 become 0, 1, 2, 3.
// Without it, -1 would take ten bytes.
uint64_t zigzag(int64_t v) { return (uint64_t(v) << 1) ^ uint64_t(v >> 63); }
int64_t unzigzag(uint64_t v) { return int64_t(v >> 1) ^ -int64_t(v & 1); }

}  // namespace

VariantRows::VariantRows(QVector<QVector<Variant>>&& rows)
{
    for (QVector<Variant>& row : rows) {
        append(row);
        row = {};
    }
    rows = {};
    seal();
}

void VariantRows::writeVarint(uint64_t value)
{
    while (value >= 0x80) {
        row_.push_back(static_cast<unsigned char>(value | 0x80));
        value >>= 7;
    }
    row_.push_back(static_cast<unsigned char>(value));
}

uint32_t VariantRows::textNumber(const QString& text)
{
    // Slot 0 is filled before any other text. A null QString compares equal to an empty one, so
    // looking it up in the hash would merge the two; the fixed number keeps them apart.
    if (texts_.empty()) texts_.emplace_back();
    if (text.isNull()) return 0;
    const auto found = textNumbers_.constFind(text);
    if (found != textNumbers_.constEnd()) return *found;
    const auto number = uint32_t(texts_.size());
    texts_.push_back(text);
    textNumbers_.insert(text, number);
    return number;
}

void VariantRows::append(const Variant* values, qsizetype count)
{
    row_.clear();
    writeVarint(uint64_t(count));
    for (qsizetype i = 0; i < count; ++i) {
        const Variant& v = values[i];
        row_.push_back(static_cast<unsigned char>(v.v_.index()));
        writeVarint(v.vt_);
        switch (Stored(v.v_.index())) {
        case Nothing: break;
        case Boolean: row_.push_back(std::get<bool>(v.v_) ? 1 : 0); break;
        case Signed: writeVarint(zigzag(std::get<int64_t>(v.v_))); break;
        case Unsigned: writeVarint(std::get<uint64_t>(v.v_)); break;
        case Real: {
            unsigned char raw[sizeof(double)];
            const double d = std::get<double>(v.v_);
            std::memcpy(raw, &d, sizeof raw);
            row_.insert(row_.end(), raw, raw + sizeof raw);
            break;
        }
        case Text: writeVarint(textNumber(std::get<QString>(v.v_))); break;
        case Elements:
        case Bytes:
            // The size before the push is the index the value is about to get.
            writeVarint(others_.size());
            others_.push_back(v);
            break;
        }
    }
    // A row that does not fit the room left starts a new block, so no row spans two blocks and
    // cellStart can walk one pointer. A row above 64 KiB gets a block reserved for its own size.
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < row_.size()) {
        blocks_.emplace_back();
        blocks_.back().reserve(std::max(row_.size(), kBlockSize));
    }
    Block& block = blocks_.back();
    starts_.push_back({uint32_t(blocks_.size() - 1), uint32_t(block.size())});
    block.insert(block.end(), row_.begin(), row_.end());
}

void VariantRows::replace(qsizetype row, const Variant* values, qsizetype count)
{
    // The new row is packed at the end, its start is moved to the old index, and the extra entry
    // is dropped, so size() and the other row numbers stay as they were. The index must already
    // exist.
    append(values, count);
    starts_[size_t(row)] = starts_.back();
    starts_.pop_back();
}

Variant VariantRows::decode(const unsigned char*& p) const
{
    const auto stored = Stored(*p++);
    const auto vt = uint16_t(readVarint(p));
    switch (stored) {
    case Nothing: return Variant(vt, std::monostate{});
    case Boolean: return Variant(vt, bool(*p++));
    case Signed: return Variant(vt, unzigzag(readVarint(p)));
    case Unsigned: return Variant(vt, readVarint(p));
    case Real: {
        double d = 0;
        std::memcpy(&d, p, sizeof d);
        p += sizeof d;
        return Variant(vt, d);
    }
    case Text: return Variant(vt, texts_[readVarint(p)]);
    case Elements:
    // The kept Variant has its own kind; the one read above only moved p along.
    case Bytes: return others_[readVarint(p)];
    }
    return {};
}

const unsigned char* VariantRows::cellStart(qsizetype row, qsizetype column, qsizetype& count) const
{
    const Start start = starts_[size_t(row)];
    const unsigned char* p = blocks_[start.block].data() + start.offset;
    count = qsizetype(readVarint(p));
    // Skipping needs only each payload's width: one byte for Boolean, eight for Real, none for
    // Nothing, a varint otherwise.
    for (qsizetype i = 0; i < column && i < count; ++i) {
        const auto stored = Stored(*p++);
        readVarint(p);  // the kind
        if (stored == Boolean) ++p;
        else if (stored == Real) p += sizeof(double);
        else if (stored != Nothing) readVarint(p);
    }
    return p;
}

qsizetype VariantRows::columnCount(qsizetype row) const
{
    const Start start = starts_[size_t(row)];
    const unsigned char* p = blocks_[start.block].data() + start.offset;
    return qsizetype(readVarint(p));
}

Variant VariantRows::at(qsizetype row, qsizetype column, const Variant& pastTheEnd) const
{
    // A negative column would skip nothing in cellStart, pass the test against count and return
    // column 0.
    if (column < 0) return pastTheEnd;
    qsizetype count = 0;
    const unsigned char* p = cellStart(row, column, count);
    return column < count ? decode(p) : pastTheEnd;
}

QVector<Variant> VariantRows::row(qsizetype row) const
{
    qsizetype count = 0;
    const unsigned char* p = cellStart(row, 0, count);
    QVector<Variant> values;
    values.reserve(count);
    // decode leaves p on the next value, so the whole row is read in one pass.
    for (qsizetype i = 0; i < count; ++i) values.append(decode(p));
    return values;
}

void VariantRows::clear() { *this = VariantRows(); }

void VariantRows::seal()
{
    // Rows can still be appended afterwards, but texts held before are no longer found and get
    // stored again. Numbers already packed stay valid, because texts_ is untouched.
    textNumbers_ = {};
    row_ = {};
    starts_.shrink_to_fit();
}
