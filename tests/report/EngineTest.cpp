// The engine on small templates of its own: band order on one and several pages, group
// headers, a column header made visible by an event, hidden bands, stretch and shift, line
// cutting, cancel and errors. Page: 100 x 60 mm, margins 5, header 10, footer 5 (see
// ReportFixture), so the body runs from 15 to 50 mm.
#include "ReportFixture.h"

#include "platform/report/BandLayout.h"
#include "platform/report/ReportFonts.h"
#include "platform/rtl/Exception.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

TEST(ReportEngine, PrintsTheBandsOfOnePageInOrder) {
    ReportFixture f;
    f.pageFooter();  // template order does not matter
    f.masterData();
    f.groupHeader();
    f.pageHeader();
    f.addRows(2);
    ASSERT_TRUE(f.run());
    ASSERT_EQ(f.pages.pageCount(), 1);
    EXPECT_EQ(f.bandsOf(0), QStringList({"PageHeader1@5.0", "GroupHeader1@15.0", "MasterData1@20.0", "MasterData1@28.0",
                                         "PageFooter1@50.0"}));
    EXPECT_EQ(f.textsOf(0), QStringList({"Header 1", "Group 1", "Row 1", "Row 2", "Footer 1"}));
}

// Column header invisible at first, made visible after the group header: page 1 carries the
// titles once (group header), every later page carries them at its top (column header).
TEST(ReportEngine, ColumnHeaderFromPageTwoOnWhenAnEventShowsIt) {
    ReportFixture f;
    f.pageHeader();
    f.columnHeader().Visible = false;
    f.groupHeader().OnAfterPrint = [](ReportTemplate& r) { r.FindBand("ColumnHeader1")->Visible = true; };
    f.masterData();
    f.pageFooter();
    f.addRows(7);
    ASSERT_TRUE(f.run());
    EXPECT_EQ(f.pages.dump(), expectedFile("column_header_from_page_two.txt"));
    EXPECT_FALSE(f.report.FindBand("ColumnHeader1")->Visible) << "the run restores the designed visibility";

    // A second run starts from the template as designed, so it prints the same pages.
    const QString first = f.pages.dump();
    f.pages.clear();
    ASSERT_TRUE(f.run());
    EXPECT_EQ(f.pages.dump(), first);
}

// Groups, hidden rows and page breaks together: rows 1..12 in groups of five, rows 3, 7 and 8
// hidden (no gap), a group header in the middle of a page, the column header from page 2 on.
TEST(ReportEngine, GroupsHiddenRowsAndPageBreaks) {
    ReportFixture f;
    f.pageHeader();
    f.columnHeader().Visible = false;
    f.groupHeader().OnAfterPrint = [](ReportTemplate& r) { r.FindBand("ColumnHeader1")->Visible = true; };
    f.masterData().OnBeforePrint = [&f](ReportTemplate& r) {
        r.FindBand("MasterData1")->Visible = f.rows.fieldText("show") == "1";
    };
    f.pageFooter();
    for (int i = 1; i <= 12; ++i)
        f.rows.appendRow({QString::number(i), QString::number((i - 1) / 5 + 1), i == 3 || i == 7 || i == 8 ? "0" : "1"});
    ASSERT_TRUE(f.run());
    EXPECT_EQ(f.pages.dump(), expectedFile("groups_hidden_rows_and_page_breaks.txt"));
}

TEST(ReportEngine, GroupHeaderOncePerGroupBeforeItsFirstRow) {
    ReportFixture f;
    f.pageHeader();
    f.groupHeader();
    f.masterData();
    f.addRows(5, 2);  // groups 1, 1, 2, 2, 3
    ASSERT_TRUE(f.run());
    QStringList body;
    for (int p = 0; p < f.pages.pageCount(); ++p)
        for (const QString& text : f.textsOf(p))
            if (!text.startsWith("Header")) body << text;
    EXPECT_EQ(body, QStringList({"Group 1", "Row 1", "Row 2", "Group 2", "Row 3", "Row 4", "Group 3", "Row 5"}));
}

TEST(ReportEngine, HiddenBandsLeaveNoGap) {
    ReportFixture f;
    f.pageHeader();
    f.groupHeader();
    ReportBand& data = f.masterData();
    data.OnBeforePrint = [&f](ReportTemplate& r) {
        r.FindBand("MasterData1")->Visible = f.rows.fieldText("show") == "1";
    };
    for (const char* show : {"1", "0", "0", "1", "0"}) f.rows.appendRow({QString::number(f.rows.rowCount() + 1), "1", show});
    ASSERT_TRUE(f.run());
    ASSERT_EQ(f.pages.pageCount(), 1);
    EXPECT_EQ(f.bandsOf(0), QStringList({"PageHeader1@5.0", "GroupHeader1@15.0", "MasterData1@20.0", "MasterData1@28.0"}));
    EXPECT_EQ(f.textsOf(0), QStringList({"Header 1", "Group 1", "Row 1", "Row 4"}));
}

TEST(ReportEngine, AllRowsHiddenStillPrintsTheGroupHeader) {
    ReportFixture f;
    f.groupHeader();
    f.masterData().Visible = false;
    f.addRows(30);
    ASSERT_TRUE(f.run());
    ASSERT_EQ(f.pages.pageCount(), 1);
    EXPECT_EQ(f.bandsOf(0), QStringList({"GroupHeader1@5.0"}));
}

TEST(ReportEngine, AnEmptyDatasetGivesOnePageWithHeaderAndFooter) {
    ReportFixture f;
    f.pageHeader();
    f.groupHeader();
    f.masterData();
    f.pageFooter();
    ASSERT_TRUE(f.run());
    ASSERT_EQ(f.pages.pageCount(), 1);
    EXPECT_EQ(f.bandsOf(0), QStringList({"PageHeader1@5.0", "PageFooter1@50.0"}));
}

// One stretched band: A grows to four lines; B (below A) always moves by A's growth; D overlaps
// A and moves only as far as A now reaches; C (beside A) stays; E reaches the band's bottom.
TEST(ReportEngine, StretchAndShift) {
    ReportFixture f;
    ReportBand& band = f.masterData(10);
    band.objects.clear();
    band.stretched = true;
    auto add = [&](const char* name, QRectF rect, StretchMode stretch, ShiftMode shift, const char* text) {
        ReportObject& o = band.addText(name, rect, text);
        o.stretchMode = stretch;
        o.shiftMode = shift;
        o.frameSides = FrameAll;  // each object leaves its box in the page's rectangles
    };
    add("A", {0, 0, 20, 5}, StretchMode::ActualHeight, ShiftMode::Always, "a\nb\nc\nd");
    add("B", {0, 6, 20, 4}, StretchMode::None, ShiftMode::Always, "below");
    add("C", {25, 3, 20, 4}, StretchMode::None, ShiftMode::WhenOverlapped, "beside");
    add("D", {10, 4, 20, 3}, StretchMode::None, ShiftMode::WhenOverlapped, "overlapped");
    add("E", {50, 0, 20, 2}, StretchMode::MaxHeight, ShiftMode::Never, "tall");
    f.addRows(1);
    ASSERT_TRUE(f.run());

    const double grownA = 4 * FontMetricsMm(ReportFont()).lineSpacing() + 2 * BandLayout::kGapY;
    const auto& rects = f.pages.page(0).rects;
    ASSERT_EQ(rects.size(), 5u);
    const QPointF origin(5, 5);
    auto at = [&](int i) { return rects[size_t(i)].rect.translated(-origin); };
    EXPECT_NEAR(at(0).height(), grownA, 0.001);
    EXPECT_NEAR(at(1).top(), 6 + (grownA - 5), 0.001);
    EXPECT_NEAR(at(2).top(), 3, 0.001);
    EXPECT_NEAR(at(3).top(), grownA, 0.001);
    const double bandHeight = at(1).bottom();
    EXPECT_NEAR(f.pages.page(0).bands[0].height, bandHeight, 0.001);
    EXPECT_NEAR(at(4).height(), bandHeight, 0.001);
}

TEST(ReportEngine, ABandThatDoesNotStretchKeepsItsHeight) {
    ReportFixture f;
    ReportBand& band = f.masterData(6);
    band.objects.front()->stretchMode = StretchMode::ActualHeight;
    band.objects.front()->setText("a\nb\nc\nd");
    f.addRows(1);
    ASSERT_TRUE(f.run());
    EXPECT_FLOAT_EQ(f.pages.page(0).bands[0].height, 6);
}

// Lines whose baseline falls below a box that does not stretch are cut; the first line stays.
TEST(ReportEngine, LinesBelowTheBoxAreCut) {
    const FontMetricsMm m{ReportFont()};
    const double twoLines = BandLayout::kGapY + m.lineSpacing() + m.ascent() + 0.05;
    for (auto [height, lines] : {std::pair{2.0, 1}, {twoLines, 2}, {30.0, 3}}) {
        ReportFixture f;
        f.masterData(height).objects.front()->setText("one\ntwo\nthree");
        f.addRows(1);
        ASSERT_TRUE(f.run());
        EXPECT_EQ(f.textsOf(0).size(), lines) << "box height " << height;
    }
}

// A centred block moves up as it grows: two lines fit in a box where, hanging from the top,
// the second baseline would fall below it (a two-line column title in its cell).
TEST(ReportEngine, CentredLinesAreCutWhereTheyStand) {
    const FontMetricsMm m{ReportFont()};
    const double height = BandLayout::kGapY + m.lineSpacing() + m.ascent() - 0.05;
    for (auto [align, lines] : {std::pair{VAlign::Top, 1}, {VAlign::Center, 2}}) {
        ReportFixture f;
        ReportObject& text = *f.masterData(height).objects.front();
        text.setText("FECHA\nRET.");
        text.vAlign = align;
        f.addRows(1);
        ASSERT_TRUE(f.run());
        EXPECT_EQ(f.textsOf(0).size(), lines) << (align == VAlign::Top ? "top" : "centred");
    }
}

TEST(ReportEngine, LongTextsWrapAtBlanksAndLongWordsBetweenCharacters) {
    ReportFixture f;
    ReportObject& text = *f.masterData(40).objects.front();
    text.rect = {0, 0, 20, 40};
    text.setText("uno dos tres cuatro cinco 12345678901234567890");
    f.addRows(1);
    ASSERT_TRUE(f.run());
    const QStringList lines = f.textsOf(0);
    EXPECT_GT(lines.size(), 3);
    EXPECT_EQ(lines.join("").remove(' '), QString("uno dos tres cuatro cinco 12345678901234567890").remove(' '));
    const FontMetricsMm m{ReportFont()};
    for (const QString& line : lines) EXPECT_LE(m.width(line), 20 - 2 * BandLayout::kGapX + 0.01) << line.toStdString();
}

// A text that does not fit its box (7 points, a 10 x 9 mm cell, centred) by its fit: it shrinks
// down to 5 points, then wraps at blanks; a figure that still cannot fit prints as '#', a text
// is cut with an ellipsis. Nothing is drawn outside the box.
TEST(ReportEngine, TextsThatDoNotFitShrinkWrapOrPrintAsHashes) {
    const struct {
        const char* caso;
        TextFit fit;
        double width, height;
        const char* text;
        QStringList lines;  // "#" for a fill of '#'
        bool shrunk;
    } casos[] = {
        {"fits as designed", TextFit::Figure, 10, 9, "123", {"123"}, false},
        {"seven digits shrink on their line", TextFit::Figure, 10, 9, "1.234.567", {"1.234.567"}, true},
        {"a date with a time wraps at its blank", TextFit::Figure, 13, 9, "20/02/2024 14:30:00", {"20/02/2024", "14:30:00"}, true},
        {"fifteen digits cannot fit", TextFit::Figure, 10, 9, "123.456.789.012.345", {"#"}, false},
        {"overflow keeps the designed line", TextFit::Overflow, 10, 9, "123.456.789.012.345", {"123.456.789.012.345"}, false},
        {"a long name shrinks", TextFit::Shrink, 40, 4, "DE LA TORRE ZULUAGA MEJIA ANA MARIA", {"DE LA TORRE ZULUAGA MEJIA ANA MARIA"}, true},
        {"a name too long for any size is cut with an ellipsis", TextFit::Shrink, 20, 4,
         "DE LA TORRE ZULUAGA MEJIA ANA MARIA DEL PILAR ROSA", {"…"}, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        ReportFixture f;
        ReportObject& text = *f.masterData(c.height).objects.front();
        text.rect = {0, 0, c.width, c.height};
        text.setText(QString::fromUtf8(c.text));
        text.font.sizePt = 7;
        text.fit = c.fit;
        text.wordWrap = false;
        text.hAlign = HAlign::Center;
        text.vAlign = VAlign::Center;
        f.addRows(1);
        ASSERT_TRUE(f.run());
        const PreparedPage& page = f.pages.page(0);
        QStringList lines;
        for (const PreparedText& t : page.texts) {
            if (f.pages.bandName(page.bands[size_t(t.band)].name) != "MasterData1") continue;
            const double size = f.pages.font(t.font).font.sizePt;
            EXPECT_EQ(size < 7, c.shrunk) << size;
            EXPECT_GE(size, 5);
            lines << t.text;
            if (c.fit == TextFit::Overflow) continue;
            const QRectF cell(5, page.bands[size_t(t.band)].top, c.width, c.height);
            const QRectF drawn(t.x, t.top, FontMetricsMm(f.pages.font(t.font).font).width(t.text), f.pages.font(t.font).lineSpacing);
            EXPECT_TRUE(cell.adjusted(-0.01, -0.01, 0.01, 0.01).contains(drawn)) << t.text.toStdString();
        }
        if (c.lines == QStringList{"#"}) {
            ASSERT_EQ(lines.size(), 1);
            EXPECT_TRUE(QRegularExpression("^#+$").match(lines[0]).hasMatch()) << lines[0].toStdString();
        } else if (c.lines == QStringList{"…"}) {
            ASSERT_FALSE(lines.isEmpty());
            EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.join('|').toStdString();
        } else {
            EXPECT_EQ(lines, c.lines);
        }
    }
}

// Pictures from a blob field: a 160 x 80 px image (42.3 x 21.2 mm at 96 dpi) in a 20 x 30 mm
// box, page origin (5, 5). Scaled keeps the aspect; natural size is clipped to the box; a box
// that is not transparent is painted white under the image; a null blob draws no image.
TEST(ReportEngine, PicturesAreFittedCentredAndClipped) {
    QImage image(160, 80, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");

    struct Case {
        const char* meaning;
        bool stretch, center, transparent, withImage;
        QRectF drawn;  // page mm; invalid: no image
        bool whiteBox;
    };
    const double w = 160 / 3.78, h = 80 / 3.78;
    for (const Case& c : {Case{"scaled_centred", true, true, false, true, {5, 15, 20, 10}, true},
                          Case{"scaled_top_left", true, false, true, true, {5, 5, 20, 10}, false},
                          Case{"natural_centred_clipped", false, true, false, true, {5, 5 + (30 - h) / 2, 20, h}, true},
                          Case{"natural_top_left_clipped", false, false, true, true, {5, 5, 20, h}, false},
                          Case{"null_blob", true, true, false, false, {}, true}}) {
        ReportFixture f;
        MemoryReportDataset head("Head", {"logo"});
        head.appendRow({QString()});
        if (c.withImage) head.setBlob(0, "logo", png);
        ReportObject& picture = f.pageHeader(30).addPicture("Logo", {0, 0, 20, 30}, "Head", "logo");
        picture.stretchImage = c.stretch;
        picture.center = c.center;
        picture.transparent = c.transparent;
        ReportEngine engine(f.report, f.pages);
        engine.addDataset(&head);
        ASSERT_TRUE(engine.run()) << c.meaning;
        const PreparedPage& page = f.pages.page(0);
        ASSERT_EQ(page.images.size(), c.drawn.isValid() ? 1u : 0u) << c.meaning;
        if (c.drawn.isValid()) {
            const QRectF at = page.images[0].rect;
            EXPECT_NEAR(at.left(), c.drawn.left(), 0.01) << c.meaning;
            EXPECT_NEAR(at.top(), c.drawn.top(), 0.01) << c.meaning;
            EXPECT_NEAR(at.width(), c.drawn.width(), 0.01) << c.meaning;
            EXPECT_NEAR(at.height(), c.drawn.height(), 0.01) << c.meaning;
            // The part of the image drawn: all of it when scaled, the box's share when clipped.
            const QRectF source = page.images[0].source;
            EXPECT_NEAR(source.width(), c.stretch ? 160 : 160 * 20 / w, 0.5) << c.meaning;
        }
        EXPECT_EQ(!page.rects.empty() && page.rects[0].fill == 0xffffffffu, c.whiteBox) << c.meaning;
    }
}

TEST(ReportEngine, PageNumbersOfBandsAfterABreakAreThoseOfTheNewPage) {
    ReportFixture f;
    f.masterData().objects.front()->setText("p[PAGE#]");
    f.addRows(14);  // 6 rows a page without header and footer
    ASSERT_TRUE(f.run());
    ASSERT_EQ(f.pages.pageCount(), 3);
    EXPECT_EQ(f.textsOf(1), QStringList(6, "p2"));
}

TEST(ReportEngine, TheProgressCallbackCancelsTheRun) {
    ReportFixture f;
    f.pageHeader();
    f.masterData();
    f.addRows(100);
    EXPECT_FALSE(f.run([](int pages) { return pages < 2; }));
    EXPECT_EQ(f.pages.pageCount(), 2);
}

// The master dataset hears when its walk starts and how it ended (a read run rides on this).
TEST(ReportEngine, TheMasterDatasetIsToldWhenItsWalkStartsAndHowItEnded) {
    struct Walked : MemoryReportDataset {
        using MemoryReportDataset::MemoryReportDataset;
        QStringList heard;
        void walkStarted() override { heard << QStringLiteral("started at %1").arg(currentRow()); }
        void walkEnded(bool completed) override { heard << (completed ? "completed" : "not completed"); }
    };
    for (const bool cancel : {false, true}) {
        ReportFixture f;
        f.masterData();
        Walked rows(QStringLiteral("Rows"), {QStringLiteral("id"), QStringLiteral("grp"), QStringLiteral("show")});
        for (int i = 1; i <= 30; ++i) rows.appendRow({QString::number(i), QStringLiteral("1"), QStringLiteral("1")});
        ReportEngine engine(f.report, f.pages);
        engine.addDataset(&rows);
        engine.setProgressCallback([cancel](int) { return !cancel; });
        EXPECT_EQ(engine.run(), !cancel);
        EXPECT_EQ(rows.heard, (QStringList{"started at 0", cancel ? "not completed" : "completed"}));
    }
}

TEST(ReportEngine, AMasterDatasetThatIsNotBoundIsAnError) {
    ReportFixture f;
    f.masterData().datasetName = "Other";
    try {
        f.run();
        FAIL() << "expected an error";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message.contains("Other")) << e.what();
    }
}

}  // namespace
