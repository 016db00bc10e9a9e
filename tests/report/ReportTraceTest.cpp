// Comparing a saved run with the same run made again: every row whose printed figures moved is
// named with them, also when only the report's common data (its columns) moved them; a check
// that read another server than the report's says so; a row whose printed texts are not those
// its data prints now is named, whatever the file's trace claims.
#include "ReportFixture.h"

#include "platform/report/ReportTrace.h"

#include <gtest/gtest.h>

namespace {

TraceEntry row(const char* key, const char* digest, TraceFigures figures) {
    TraceEntry entry;
    entry.key = QString::fromLatin1(key);
    entry.caption = entry.key + QStringLiteral(" - ANA");
    entry.figures = std::move(figures);
    entry.digest = QByteArray(digest);
    return entry;
}

PreparedStamp stamp(const char* digest, const char* server) {
    PreparedStamp s;
    s.digest = QString::fromLatin1(digest);
    s.values = {{QStringLiteral("servidor"), QString::fromLatin1(server)}};
    return s;
}

TEST(CompareTraces, RowsAreNamedByTheirFiguresWhateverMovedThem) {
    PreparedTrace saved, fresh;
    saved.entries = {row("1", "a", {{"HED", "500"}, {"OTROS", "100"}}), row("2", "b", {{"HED", "0"}, {"OTROS", "7"}}),
                     row("3", "c", {{"OTROS", "1"}, {"FECHA RET.", ""}}), row("4", "d", {{"OTROS", "2"}})};
    // The prototype lost its column HED: row 1's base moved to OTROS with the same values read;
    // row 2's figures are the same; row 3 retired; row 4 its name changed.
    fresh.entries = {row("1", "a", {{"OTROS", "600"}}), row("2", "b", {{"OTROS", "7"}}),
                     row("3", "C", {{"OTROS", "1"}, {"FECHA RET.", "20/06/2024"}}), row("4", "D", {{"OTROS", "2"}})};
    const TraceComparison c = compareTraces(stamp("x", "s"), saved, stamp("y", "s"), fresh);
    EXPECT_FALSE(c.unchanged);
    EXPECT_EQ(c.text(), "1 - ANA: HED: antes 500, ahora (vacío); OTROS: antes 100, ahora 600\n"
                        "2 - ANA: HED: antes 0, ahora (vacío)\n"
                        "3 - ANA: FECHA RET.: antes (vacío), ahora 20/06/2024\n"
                        "4 - ANA: sus datos cambiaron, no sus cifras");

    const TraceComparison same = compareTraces(stamp("x", "s"), saved, stamp("x", "s"), saved);
    EXPECT_TRUE(same.unchanged);
    EXPECT_EQ(same.text(), "Los datos no han cambiado.");
}

TEST(CompareTraces, AnotherServerThanTheReportsIsNamed) {
    PreparedTrace trace;
    trace.entries = {row("1", "a", {{"OTROS", "1"}})};
    const TraceComparison c = compareTraces(stamp("x", "/datos/nomina.sqlite"), trace, stamp("x", "tcp://otro:8710"), trace);
    EXPECT_TRUE(c.unchanged);
    EXPECT_EQ(c.text(), "Los datos no han cambiado.\nEl informe se hizo con los datos de /datos/nomina.sqlite; "
                        "esta verificación leyó los de tcp://otro:8710.");
}

// A report whose pages were edited after the run, its trace and stamp kept: the figures on the
// pages are compared with those the same data prints now.
TEST(CompareTraces, EditedPagesAreNotUnchanged) {
    auto make = [](ReportFixture& f, const QString& secondRow) {
        ReportBand& data = f.masterData();
        data.addText(QStringLiteral("Valor"), {40, 0, 30, 8}, QStringLiteral("[V]"));
        data.RowKey = [&f] { return QStringLiteral("k") + f.rows.fieldText("id"); };
        f.onGetValue = [&f, secondRow](const QString& name, Variant& value) {
            if (name == u"V") value = Variant(f.rows.fieldText("id") == u"2" ? secondRow : QStringLiteral("100"));
        };
        f.addRows(3);
        ASSERT_TRUE(f.run());
        for (const PreparedRowMark& mark : f.pages.rowMarks())
            f.pages.trace().entries.push_back(row(mark.key.toLatin1().constData(), "same", {{"V", "100"}}));
        f.pages.stamp() = stamp("x", "s");
    };
    ReportFixture saved, fresh;
    make(saved, QStringLiteral("999"));  // what an edit of the file made of row 2
    make(fresh, QStringLiteral("100"));
    ASSERT_TRUE(compareTraces(saved.pages.stamp(), saved.pages.trace(), fresh.pages.stamp(), fresh.pages.trace()).unchanged);
    const TraceComparison c = compareReports(saved.pages, fresh.pages);
    EXPECT_FALSE(c.unchanged);
    EXPECT_EQ(c.text(), "k2 - ANA: lo impreso en el informe (Row 2 999) no es lo que dan sus datos (Row 2 100)");
    EXPECT_TRUE(compareReports(fresh.pages, fresh.pages).unchanged);
}

}  // namespace
