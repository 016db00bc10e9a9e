// Prepared pages: what is stored comes back the same from memory, from the spill file and from
// a saved prepared-report file; a damaged file is refused without losing the pages held.
#include "ReportFixture.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray pngLogo() {
    QImage image(16, 8, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A report of `rows` rows with a logo in the page header, run into `f.pages`.
void prepare(ReportFixture& f, int rows) {
    MemoryReportDataset header("Head", {"logo"});
    header.appendRow({QString()});
    header.setBlob(0, "logo", pngLogo());
    f.pageHeader().addPicture("Logo", {70, 0, 20, 10}, "Head", "logo").center = true;
    f.masterData();
    f.pageFooter();
    f.addRows(rows);
    ReportEngine engine(f.report, f.pages);
    engine.addDataset(&f.rows);
    engine.addDataset(&header);
    ASSERT_TRUE(engine.run());
}

TEST(PreparedReport, PagesPastTheMemoryLimitGoToTheSpillFileAndReadBackTheSame) {
    ReportFixture inMemory, spilled;
    spilled.pages.setMemoryLimit(2000);
    prepare(inMemory, 200);
    prepare(spilled, 200);
    EXPECT_FALSE(inMemory.pages.spilled());
    EXPECT_TRUE(spilled.pages.spilled());
    EXPECT_LE(spilled.pages.bytesInMemory(), 2000);
    EXPECT_EQ(spilled.pages.pageCount(), inMemory.pages.pageCount());
    EXPECT_EQ(spilled.pages.dump(), inMemory.pages.dump());
    EXPECT_EQ(spilled.pages.imageCount(), 1) << "the logo of every page is pooled once";
}

TEST(PreparedReport, SavedAndOpenedReportsAreTheSame) {
    ReportFixture f;
    prepare(f, 30);
    QTemporaryDir dir;
    const QString path = dir.filePath("report.qxp");
    QString error;
    ASSERT_TRUE(f.pages.save(path, &error)) << error.toStdString();

    PreparedReport opened;
    ASSERT_TRUE(opened.open(path, &error)) << error.toStdString();
    EXPECT_EQ(opened.dump(), f.pages.dump());
    ASSERT_EQ(opened.imageCount(), 1);
    EXPECT_EQ(opened.image(0).size(), QSize(16, 8));
    ASSERT_EQ(opened.page(0).images.size(), 1u);
    EXPECT_EQ(opened.page(0).images[0].rect, f.pages.page(0).images[0].rect);
}

TEST(PreparedReport, ADamagedOrForeignFileIsRefusedAndThePagesHeldStay) {
    ReportFixture f;
    prepare(f, 10);
    QTemporaryDir dir;
    const QString good = dir.filePath("good.qxp");
    ASSERT_TRUE(f.pages.save(good, nullptr));
    QFile in(good);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();

    struct Case {
        const char* meaning;
        QByteArray content;
    };
    for (const Case& c : {Case{"foreign", QByteArray("%PDF-1.4 not ours")}, Case{"truncated", bytes.left(bytes.size() / 2)},
                          Case{"empty", QByteArray()}}) {
        const QString path = dir.filePath(QString::fromUtf8(c.meaning));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.content);
        out.close();
        const QString before = f.pages.dump();
        QString error;
        EXPECT_FALSE(f.pages.open(path, &error)) << c.meaning;
        EXPECT_TRUE(error.contains(path)) << c.meaning;
        EXPECT_EQ(f.pages.dump(), before) << c.meaning;
    }
    QString error;
    EXPECT_FALSE(f.pages.open(dir.filePath("absent.qxp"), &error));
}

}  // namespace
