// The preview as a desktop PDF viewer, driven by keys and the wheel offscreen: PgDn from the
// bottom of page 1 shows page 2, arrows and Space scroll across pages, Home/End and
// Ctrl+Home/End reach the ends, Ctrl+PgDn turns a page, Ctrl+plus/minus and Ctrl+wheel zoom;
// the outline pane lists the groups where they start and a thumbnail per page, and can be
// hidden; the export dialogs suggest the report's name in the documents folder, then the last
// folder used; the quick export repeats the last format there.
#include "ReportFixture.h"
#include "ShownPreview.h"

#include "platform/report/PreviewOutline.h"
#include "platform/report/PreviewPagesView.h"
#include "platform/report/ReportPreview.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QListView>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// 5 groups of three rows (15 rows) over four pages.
class Viewer : public testing::Test, protected ShownPreview {
protected:
    Viewer() {
        f.pageHeader();
        f.groupHeader(4).setOutlineText("Grupo [Rows.\"grp\"]");
        f.masterData(6.5);
        f.pageFooter();
        f.report.table.name = "Filas";
        f.report.table.addColumn("Id", "[Rows.\"id\"]", ColumnKind::Text);
        f.addRows(15, 3);
        EXPECT_TRUE(f.run());
        show(f.pages);
    }
    void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(view(), Qt::Key(k), modifiers);
        QCoreApplication::processEvents();
    }

    ~Viewer() override { preview.reset(); }  // before the pages it shows

    ReportFixture f;
};

TEST_F(Viewer, PageDownFromTheBottomOfPageOneShowsPageTwo) {
    ASSERT_GE(f.pages.pageCount(), 3);
    preview->setZoom(4.0);  // a page taller than the view
    QCoreApplication::processEvents();  // the scroll bars settle
    const int viewHeight = view()->viewport()->height();
    ASSERT_GT(view()->pageRect(0).height(), viewHeight);
    QScrollBar* bar = view()->verticalScrollBar();
    bar->setValue(bar->value() + view()->pageRect(0).bottom() + 1 - viewHeight);
    EXPECT_EQ(view()->pageRect(0).bottom(), viewHeight - 1) << "the bottom of page 1 at the bottom of the view";
    const int start = bar->value();
    EXPECT_EQ(preview->currentPage(), 0);
    key(Qt::Key_PageDown);
    EXPECT_EQ(preview->currentPage(), 1);
    EXPECT_LT(view()->pageRect(1).top(), PreviewPagesView::kGap + 40) << "page 2 fills the view";
    key(Qt::Key_PageUp);
    EXPECT_EQ(preview->currentPage(), 0);
    EXPECT_EQ(bar->value(), start) << "PgUp comes back where PgDn started";
}

TEST_F(Viewer, KeysScrollAcrossPagesAndReachTheEnds) {
    preview->setZoomMode(ReportPreview::ZoomMode::WholePage);
    EXPECT_EQ(preview->currentPage(), 0);
    for (int i = 0; i < 30 && preview->currentPage() == 0; ++i) key(Qt::Key_Down);
    EXPECT_EQ(preview->currentPage(), 1) << "the arrow keys go on past the bottom of a page";
    key(Qt::Key_Space);
    EXPECT_EQ(preview->currentPage(), 2);
    key(Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(preview->currentPage(), 1);
    key(Qt::Key_End);
    EXPECT_EQ(preview->currentPage(), f.pages.pageCount() - 1);
    key(Qt::Key_Home);
    EXPECT_EQ(preview->currentPage(), 0);
    EXPECT_EQ(view()->verticalScrollBar()->value(), 0);
    key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(preview->currentPage(), f.pages.pageCount() - 1);
    key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(preview->currentPage(), 0);
    key(Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(preview->currentPage(), 1);
    key(Qt::Key_Right);
    EXPECT_EQ(preview->currentPage(), 2) << "no wider than the view: Right turns the page";
    key(Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(preview->currentPage(), 1);
    EXPECT_EQ(view()->pageRect(1).top(), PreviewPagesView::kGap) << "a page turned shows its top";
}

TEST_F(Viewer, CtrlPlusMinusAndCtrlWheelZoom) {
    EXPECT_DOUBLE_EQ(preview->zoom(), 1.0);
    key(Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(preview->zoom(), 1.25);
    key(Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(preview->zoom(), 1.5625);
    key(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(preview->zoom(), 1.25);
    key(Qt::Key_0, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(preview->zoom(), 1.0);

    // Ctrl+wheel zooms about the point under the mouse: that line of the page stays where it is.
    preview->setZoom(2.0);
    preview->setCurrentPage(1);
    const QRect before = view()->pageRect(1);
    const QPoint mouse(before.center().x(), before.top() + 100);
    QWheelEvent wheel(mouse, view()->viewport()->mapToGlobal(mouse), {}, {0, 120}, Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view()->viewport(), &wheel);
    EXPECT_DOUBLE_EQ(preview->zoom(), 2.5);
    const QRect after = view()->pageRect(1);
    EXPECT_NEAR(after.top() + 100 * 1.25, mouse.y(), 2);
    EXPECT_EQ(preview->currentPage(), 1);
    QWheelEvent back(mouse, view()->viewport()->mapToGlobal(mouse), {}, {0, -240}, Qt::NoButton, Qt::ControlModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(view()->viewport(), &back);
    EXPECT_DOUBLE_EQ(preview->zoom(), 1.6);
}

TEST_F(Viewer, OutlinePaneListsTheGroupsAndThePagesAndCanBeHidden) {
    auto* outline = preview->findChild<PreviewOutline*>();
    ASSERT_NE(outline, nullptr);
    EXPECT_TRUE(preview->outlineVisible());
    EXPECT_TRUE(outline->isVisible());
    QTreeWidget* groups = outline->groups();
    ASSERT_EQ(groups->topLevelItemCount(), 5);
    EXPECT_EQ(groups->topLevelItem(3)->text(0), "Grupo 4");
    EXPECT_EQ(outline->thumbnails()->model()->rowCount(), f.pages.pageCount());
    const QVariant thumbnail = outline->thumbnails()->model()->index(0, 0).data(Qt::DecorationRole);
    EXPECT_FALSE(thumbnail.value<QPixmap>().isNull());

    // Group 4 starts on the page its header printed on; choosing it shows that place.
    int groupPage = -1;
    for (int p = 0; p < f.pages.pageCount() && groupPage < 0; ++p)
        for (const PreparedText& text : f.pages.page(p).texts)
            if (text.text == "Group 4") groupPage = p;
    ASSERT_GT(groupPage, 0);
    groups->setCurrentItem(groups->topLevelItem(3));
    Q_EMIT groups->itemClicked(groups->topLevelItem(3), 0);
    EXPECT_EQ(preview->currentPage(), groupPage);
    const QModelIndex last = outline->thumbnails()->model()->index(f.pages.pageCount() - 1, 0);
    Q_EMIT outline->thumbnails()->clicked(last);
    EXPECT_EQ(preview->currentPage(), f.pages.pageCount() - 1);
    key(Qt::Key_Home);
    EXPECT_EQ(outline->thumbnails()->currentIndex().row(), 0) << "the current page's thumbnail is selected";

    QAction* toggle = action("Índice");
    ASSERT_NE(toggle, nullptr);
    const int narrow = view()->viewport()->width();
    toggle->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(preview->outlineVisible());
    EXPECT_GT(view()->viewport()->width(), narrow) << "the pages take the pane's room";
    toggle->trigger();
    EXPECT_TRUE(preview->outlineVisible());
}

// Accepts the next file dialog with `file` (a bare name stays in the folder it opened in),
// telling the folder and the name it offered.
void acceptNextDialog(const QString& file, QString* offeredFolder, QString* offeredName) {
    QTimer::singleShot(0, [=] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        *offeredFolder = dialog->directory().absolutePath();
        *offeredName = QFileInfo(dialog->selectedFiles().value(0)).fileName();
        if (!file.isEmpty()) dialog->selectFile(file);
        static_cast<QDialog*>(dialog)->accept();
    });
}

// Whatever the company's name holds, the suggested name is one plain file name in the folder.
TEST_F(Viewer, SuggestedNamesArePlainFileNames) {
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    struct Case {
        QString given, suggested;
    };
    const Case cases[] = {
        {"../../etc/passwd", "-..-etc-passwd"},
        {"..", "informe"},
        {" . / ", "-"},
        {QString("A\x7f\tB"), "A--B"},
        {QString(300, 'x'), QString(200, 'x')},
        {"a" + smile.repeated(100), "a" + smile.repeated(49)},
    };
    for (const Case& c : cases) {
        preview->setSuggestedFileName(c.given);
        EXPECT_EQ(preview->suggestedFileName(), c.suggested) << c.given.toStdString();
    }
}

TEST_F(Viewer, ExportDialogsSuggestTheNameInTheDocumentsFolderThenTheLastFolder) {
    preview->setSuggestedFileName("Reporte: junio/2024");
    EXPECT_EQ(preview->suggestedFileName(), "Reporte- junio-2024");
    QTemporaryDir dir;
    QString folder, name;
    acceptNextDialog(dir.filePath("primera.xlsx"), &folder, &name);
    action("Exportar a Excel")->trigger();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    EXPECT_EQ(folder, QFileInfo(documents).isDir() ? documents : QDir::homePath());
    EXPECT_EQ(name, "Reporte- junio-2024.xlsx");
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("primera.xlsx")));

    acceptNextDialog({}, &folder, &name);
    action("Exportar a CSV")->trigger();
    EXPECT_EQ(folder, dir.path()) << "the folder last used";
    EXPECT_EQ(name, "Reporte- junio-2024.csv");
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("Reporte- junio-2024.csv")));

    // The quick export repeats the last format into that folder, without asking.
    QFile::remove(dir.filePath("Reporte- junio-2024.csv"));
    EXPECT_TRUE(preview->quickExport());
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("Reporte- junio-2024.csv")));
    acceptNextDialog({}, &folder, &name);
    action("Exportar a PDF")->trigger();
    EXPECT_TRUE(preview->quickExport());
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("Reporte- junio-2024.pdf")));
}

TEST_F(Viewer, QuickExportAsksTheFirstTime) {
    QTemporaryDir dir;
    QString folder, name;
    acceptNextDialog(dir.filePath("r.pdf"), &folder, &name);
    EXPECT_TRUE(preview->quickExport());
    EXPECT_EQ(name, "Prueba.pdf") << "without a name of its own, the report's";
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("r.pdf")));
}

}  // namespace
