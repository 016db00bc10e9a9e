// The preview on a report that explains its rows, offscreen: a click on a printed row opens
// the window of its lines (and marks the row), a click where no explained row printed opens
// none, Enter opens the row found last; the stamp shows above the pages, "Verificar" is offered
// only with a verifier and says what it answers, or why it could not; texts from the data or
// the file are shown as they are, never as markup.
#include "ReportFixture.h"
#include "ShownPreview.h"

#include "platform/report/PreviewTraceDialog.h"
#include "platform/rtl/Exception.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class PreviewTrace : public testing::Test, protected ShownPreview {
protected:
    PreviewTrace() {
        f.pageHeader();
        ReportBand& data = f.masterData(6.5);
        // Every row but "3" is explained.
        data.RowKey = [this] { return f.rows.fieldText("id") == u"3" ? QString() : QStringLiteral("k") + f.rows.fieldText("id"); };
        f.pageFooter();
        f.addRows(15);
        EXPECT_TRUE(f.run());
        // Two lines per explained row.
        PreparedTable lines;
        lines.name = QStringLiteral("Bases");
        lines.columns = {{QStringLiteral("FILA"), ColumnKind::Text, {}}, {QStringLiteral("BASE"), ColumnKind::Number, QStringLiteral("#,##0")}};
        lines.groups.resize(1);
        f.pages.trace().table = lines.name;
        for (const PreparedRowMark& mark : f.pages.rowMarks()) {
            TraceEntry entry;
            entry.key = mark.key;
            entry.caption = QStringLiteral("Fila ") + mark.key;
            entry.figures = {{QStringLiteral("TOTAL"), QStringLiteral("3")}};
            entry.notes = {QStringLiteral("TOTAL = 1 + 2")};
            entry.firstLine = int(lines.groups[0].rows.size());
            entry.lineCount = 2;
            for (const char* base : {"1", "2"}) lines.groups[0].rows.push_back({{mark.key, 0, false}, {QString::fromLatin1(base), 0, true}});
            f.pages.trace().entries.push_back(entry);
        }
        f.pages.tables().push_back(lines);
        show(f.pages);
    }
    // A click at mm on page, through the view as the user clicks.
    void click(int page, QPointF mm) {
        const QRect sheet = view()->pageRect(page);
        const double k = view()->unitsPerMmAtFullSize() * view()->zoom();
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, sheet.topLeft() + (mm * k).toPoint());
        QCoreApplication::processEvents();
    }
    QStringList keysShown() const {
        QStringList keys;
        if (preview->traceDialog() != nullptr)
            for (const QStringList& line : preview->traceDialog()->lines()) keys << line.join(u' ');
        return keys;
    }

    ~PreviewTrace() override { preview.reset(); }  // before the pages it shows

    ReportFixture f;
};

TEST_F(PreviewTrace, ClickOnARowOpensItsLines) {
    ASSERT_EQ(f.pages.rowMarks().size(), 14u) << "row 3 is not marked";
    const PreparedRowMark& second = f.pages.rowMarks()[1];
    ASSERT_EQ(second.key, u"k2");
    click(second.page, {40, second.top + 1});
    ASSERT_NE(preview->traceDialog(), nullptr);
    EXPECT_EQ(preview->traceDialog()->windowTitle(), u"Bases de la fila");
    EXPECT_EQ(keysShown(), QStringList({"k2 1", "k2 2"}));

    const PreparedRowMark& fourth = f.pages.rowMarks()[2];
    ASSERT_EQ(fourth.key, u"k4");
    click(fourth.page, {40, fourth.top - 1});  // row 3, which has no explanation
    EXPECT_EQ(keysShown(), QStringList({"k2 1", "k2 2"})) << "the open window stays as it was";
    preview->traceDialog()->close();
    QCoreApplication::processEvents();
    click(0, {40, 2});  // the page header
    EXPECT_EQ(preview->traceDialog(), nullptr);
}

TEST_F(PreviewTrace, EnterOpensTheRowFoundLast) {
    ASSERT_TRUE(preview->find(QStringLiteral("Row 7")));
    QTest::keyClick(view(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(keysShown(), QStringList({"k7 1", "k7 2"}));
}

TEST_F(PreviewTrace, StampAndVerification) {
    EXPECT_FALSE(action(QStringLiteral("Verificar"))->isVisible()) << "no verifier, no button";
    f.pages.stamp().shown = {{QStringLiteral("Empresa"), QStringLiteral("1 - DEMO")}, {QStringLiteral("Usuario"), QStringLiteral("ana")}};
    f.pages.stamp().digest = QStringLiteral("0123456789abcdef0123");
    QString message;
    preview->setVerifier([](const PreparedReport& shown) {
        TraceComparison c;
        c.unchanged = shown.stamp().value(QStringLiteral("mes")).isEmpty();
        if (!c.unchanged) throw Exception(QStringLiteral("El informe es de la empresa 2: elíjala para verificarlo."));
        return c;
    });
    EXPECT_TRUE(action(QStringLiteral("Verificar"))->isEnabled());
    EXPECT_EQ(preview->stampLine(), u"Sello: Empresa: 1 - DEMO · Usuario: ana · Huella 0123456789abcdef");
    ASSERT_TRUE(preview->verify(message));
    EXPECT_EQ(message, u"Los datos no han cambiado.");
    f.pages.stamp().values = {{QStringLiteral("mes"), QStringLiteral("6")}};
    EXPECT_FALSE(preview->verify(message));
    EXPECT_EQ(message, u"El informe es de la empresa 2: elíjala para verificarlo.");
}

// A name, a criterion or a forged file may hold what looks like markup: shown as text.
TEST_F(PreviewTrace, TextsOfTheReportAreNotMarkup) {
    f.pages.stamp().shown = {{QStringLiteral("Criterios"), QStringLiteral("<img src=\"/etc/x.png\"><b>ape_empl</b> = A")}};
    f.pages.stamp().digest = QStringLiteral("0123456789abcdef");
    TraceEntries marked;
    for (TraceEntry entry : f.pages.trace().entries) {
        entry.figures = {{QStringLiteral("<i>TOTAL</i>"), QStringLiteral("3")}};
        entry.notes = {QStringLiteral("<a href=\"file:///\">TOTAL</a> = 1 + 2")};
        marked.push_back(entry);
    }
    f.pages.trace().entries = marked;
    show(f.pages);
    const PreparedRowMark& first = f.pages.rowMarks()[0];
    click(first.page, {40, first.top + 1});
    ASSERT_NE(preview->traceDialog(), nullptr);
    ASSERT_EQ(preview->traceDialog()->parent(), preview.get());
    int checked = 0;
    for (const QLabel* label : preview->findChildren<QLabel*>()) {  // the trace window's too
        if (label->text().startsWith(u"<b>Fila")) continue;  // the caption, escaped into its markup
        if (!label->text().contains(u'<')) continue;
        ++checked;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
    EXPECT_EQ(checked, 3) << "the stamp, the figures and the note";
}

}  // namespace
