// Rows of variants held compactly: the rows' bytes in blocks of 64 KiB (a kind, then a
// small-integer, 8-byte or text-number payload a value), each distinct text once; nothing is
// copied to grow, so the memory is what the rows hold. 55,001 contract records of 34 values
// take about 28 MB so, against 137 MB as vectors of Variant objects. Values read back exactly
// as they went in, kind and payload alike. Used for a dataset's records, the report's tables
// of printed rows and the entries of its trace.
#pragma once

#include "platform/rtl/Variant.h"

#include <QHash>
#include <QString>
#include <QVector>
#include <cstdint>
#include <deque>
#include <vector>

// Walks a packed container by index, giving each element by value (Owner::operator[]).
template <class Owner>
class PackedIterator {
public:
    PackedIterator(const Owner* owner, size_t index) : owner_(owner), index_(index) {}
    auto operator*() const { return (*owner_)[index_]; }
    PackedIterator& operator++() { ++index_; return *this; }
    bool operator!=(const PackedIterator& other) const { return index_ != other.index_; }

private:
    const Owner* owner_;
    size_t index_;
};

class VariantRows {
public:
    VariantRows() = default;
    // Takes the rows over, freeing each one as it is packed, so the peak stays near the input's.
    explicit VariantRows(QVector<QVector<Variant>>&& rows);

    void append(const Variant* values, qsizetype count);
    void append(const QVector<Variant>& row) { append(row.constData(), row.size()); }
    // Puts values in place of the row at index; its old bytes stay unused in the buffer, so this
    // is for editing a few rows, not for rewriting them all.
    void replace(qsizetype row, const Variant* values, qsizetype count);

    qsizetype size() const { return qsizetype(starts_.size()); }
    bool isEmpty() const { return starts_.empty(); }
    qsizetype columnCount(qsizetype row) const;
    // The value at row and column; pastTheEnd (Empty unless given) outside the row.
    Variant at(qsizetype row, qsizetype column, const Variant& pastTheEnd = Variant()) const;
    QVector<Variant> row(qsizetype row) const;

    void clear();
    // Drops what only adding needs (the index that finds a text already held).
    void seal();

private:
    uint32_t textNumber(const QString& text);
    const unsigned char* cellStart(qsizetype row, qsizetype column, qsizetype& count) const;
    Variant decode(const unsigned char*& p) const;
    void writeVarint(uint64_t value);

    // A block is given its capacity once and filled up to it, so no block is copied to grow;
    // a row is found by block and offset.
    using Block = std::vector<unsigned char>;
    struct Start {
        uint32_t block = 0, offset = 0;
    };
    std::vector<unsigned char> row_;  // the row being added, before it goes into a block
    std::vector<Block> blocks_;
    std::vector<Start> starts_;       // where each row begins
    std::deque<QString> texts_;       // 0 is the null text
    QHash<QString, uint32_t> textNumbers_;
    std::vector<Variant> others_;   // arrays and byte arrays, kept whole
};
