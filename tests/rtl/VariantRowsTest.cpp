// Packed rows of variants give back every value as it went in: its kind with flags, its exact
// payload (integers at the ends of their ranges, NaN, negative zero, null and empty texts,
// arrays and byte arrays), rows of different lengths, Empty past a row's end, a replaced row.
#include "platform/rtl/VariantRows.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace {

// The same kind and the same payload, bit for bit where it is a double.
bool same(const Variant& a, const Variant& b)
{
    if (a.vt() != b.vt()) return false;
    if (a.isBytes()) return a.toBytes() == b.toBytes();
    if (a.isArray()) {
        if (a.elements().size() != b.elements().size()) return false;
        for (qsizetype i = 0; i < a.elements().size(); ++i)
            if (!same(a.elements()[i], b.elements()[i])) return false;
        return true;
    }
    if (a.kind() == varDouble || a.kind() == varDate || a.kind() == varCurrency || a.kind() == varSingle) {
        const double x = a.toDouble(), y = b.toDouble();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    return a.toString() == b.toString() && a.toString().isNull() == b.toString().isNull();
}

QVector<Variant> everyKind()
{
    return {
        Variant(), Variant::Null(), Variant(true), Variant(false),
        Variant::fromSmallInt(-32768), Variant(std::numeric_limits<int32_t>::max()), Variant::fromByte(255),
        Variant::fromInt64(std::numeric_limits<int64_t>::min()), Variant::fromInt64(std::numeric_limits<int64_t>::max()),
        Variant::fromUInt64(std::numeric_limits<uint64_t>::max()), Variant::fromLongWord(4294967295u),
        Variant(2.5), Variant(-0.0), Variant(std::nan("")), Variant(std::numeric_limits<double>::infinity()),
        Variant::fromCurrency(1234.5678), Variant::fromDate(45000.75), Variant::fromSingle(0.1f),
        Variant(QString()), Variant(QStringLiteral("")), Variant(QStringLiteral("NÓMINA  ")),
        Variant::fromString(QStringLiteral("x"), varString), Variant::fromString(QStringLiteral("x"), varOleStr),
        Variant::fromBytes(QByteArray("\x00\x01\xff", 3)), Variant::array({Variant(1), Variant("a"), Variant::Null()}),
    };
}

TEST(VariantRows, GivesBackEveryValueExactly)
{
    const QVector<Variant> values = everyKind();
    VariantRows rows;
    rows.append(values);
    rows.append(QVector<Variant>{});
    rows.append(values.mid(0, 3));
    rows.seal();
    ASSERT_EQ(rows.size(), 3);
    ASSERT_EQ(rows.columnCount(0), values.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
        EXPECT_TRUE(same(rows.at(0, i), values[i])) << "value " << i << " (" << Variant::kindName(values[i].vt()).toStdString() << ")";
        EXPECT_TRUE(same(rows.row(0)[i], values[i])) << "value " << i;
    }
    EXPECT_EQ(rows.columnCount(1), 0);
    EXPECT_TRUE(rows.at(1, 0).isEmpty()) << "past the row's end";
    EXPECT_TRUE(rows.at(0, -1).isEmpty());
    EXPECT_EQ(rows.columnCount(2), 3);
}

TEST(VariantRows, TakesRowsOverAndReplacesARow)
{
    QVector<QVector<Variant>> input{{Variant(1), Variant("uno")}, {Variant(2), Variant("dos")}, {Variant(3), Variant("uno")}};
    VariantRows rows(std::move(input));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(2, 1).toString(), "uno");
    const QVector<Variant> longer{Variant(20), Variant("veinte"), Variant(20.5)};
    rows.replace(1, longer.constData(), longer.size());
    EXPECT_EQ(rows.columnCount(1), 3);
    EXPECT_EQ(rows.at(1, 1).toString(), "veinte");
    EXPECT_EQ(rows.at(2, 0).toInt32(), 3) << "the rows after it stay";
    EXPECT_EQ(rows.at(0, 1).toString(), "uno");
}

}  // namespace
