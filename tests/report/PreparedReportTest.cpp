// Prepared pages: what is stored comes back the same from memory, from the spill file and from
// a saved prepared-report file, with the rows' marks, trace and stamp; a file written before
// the stamp still opens; a damaged, foreign or other-version file, or one made with impossible
// sizes, or a folder or a pipe, is refused with its reason
// without losing the pages held.
#include "ReportFixture.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <limits>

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

// What a program files beside the pages: a mark per printed row, the rows' trace and the stamp.
void explain(PreparedReport& pages) {
    pages.rowMarks().push_back({1, 20.5f, 9.0f, QStringLiteral("1001/A")});
    TraceEntry entry{QStringLiteral("1001/A"), QStringLiteral("1001 - ANA"), {{QStringLiteral("OTROS"), QStringLiteral("33")}},
                     {QStringLiteral("OTROS = 11 + 22 = 33")}, 0, 2, QByteArray(32, 'x')};
    pages.trace().table = QStringLiteral("Bases");
    pages.trace().entries.push_back(entry);
    pages.stamp().shown = {{QStringLiteral("Empresa"), QStringLiteral("1 - DEMO")}};
    pages.stamp().values = {{QStringLiteral("mes"), QStringLiteral("6")}, {QStringLiteral("criterio"), QStringLiteral("a = 1")}};
    pages.stamp().digest = QStringLiteral("ab12");
}

TEST(PreparedReport, SavedAndOpenedReportsAreTheSame) {
    ReportFixture f;
    prepare(f, 30);
    explain(f.pages);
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
    ASSERT_EQ(opened.rowMarks().size(), 1u);
    EXPECT_EQ(opened.rowKeyAt(1, 25.0), QStringLiteral("1001/A"));
    EXPECT_EQ(opened.rowKeyAt(1, 30.0), QString()) << "below the row";
    const std::optional<TraceEntry> found = opened.trace().find(QStringLiteral("1001/A"));
    ASSERT_TRUE(found.has_value());
    const TraceEntry& entry = *found;
    EXPECT_EQ(entry.figures, f.pages.trace().entries[0].figures);
    EXPECT_EQ(entry.notes, f.pages.trace().entries[0].notes);
    EXPECT_EQ(entry.lineCount, 2);
    EXPECT_EQ(entry.digest, QByteArray(32, 'x'));
    EXPECT_EQ(opened.stamp().values, f.pages.stamp().values);
    EXPECT_EQ(opened.stamp().line(), QStringLiteral("Empresa: 1 - DEMO"));
    EXPECT_EQ(opened.stamp().digest, QStringLiteral("ab12"));
}

TEST(PreparedReport, AFileFromBeforeTheStampStillOpens) {
    ReportFixture f;
    prepare(f, 10);
    explain(f.pages);
    QTemporaryDir dir;
    const QString path = dir.filePath("report.qxp");
    ASSERT_TRUE(f.pages.save(path, nullptr));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray bytes = file.readAll();
    const qsizetype sections = bytes.lastIndexOf("QXS2");
    ASSERT_GT(sections, 0);
    ASSERT_TRUE(file.resize(sections)) << "the file as written before the trace sections and the checksum";
    file.close();

    PreparedReport opened;
    QString error;
    ASSERT_TRUE(opened.open(path, &error)) << error.toStdString();
    EXPECT_EQ(opened.dump(), f.pages.dump());
    EXPECT_TRUE(opened.stamp().empty());
    EXPECT_TRUE(opened.trace().empty());
}

// Writes `content` as the file `meaning` of dir; opening it fails with a message naming it (and
// holding `why`), and the pages held stay.
void expectRefused(PreparedReport& pages, const QTemporaryDir& dir, const char* meaning, const QByteArray& content,
                   const char* why = "") {
    const QString path = dir.filePath(QString::fromUtf8(meaning));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(content);
    out.close();
    const QString before = pages.dump();
    QString error;
    EXPECT_FALSE(pages.open(path, &error)) << meaning;
    EXPECT_TRUE(error.contains(path) && error.contains(QString::fromUtf8(why))) << meaning << ": " << error.toStdString();
    EXPECT_EQ(pages.dump(), before) << meaning;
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
        const char* message;
    };
    QByteArray flipped = bytes;
    flipped[flipped.size() / 3] = char(flipped[flipped.size() / 3] ^ 1);
    for (const Case& c : {Case{"foreign", QByteArray("%PDF-1.4 not ours"), "no es un informe preparado"},
                          Case{"truncated", bytes.left(bytes.size() / 2), "dañado"},
                          Case{"one byte changed", flipped, "dañado"},
                          Case{"another version", "QXPREP02" + bytes.mid(8), "de otra versión (formato 02)"},
                          Case{"empty", QByteArray(), "no es un informe preparado"}})
        expectRefused(f.pages, dir, c.meaning, c.content, c.message);
    QString error;
    EXPECT_FALSE(f.pages.open(dir.filePath("absent.qxp"), &error));

    // A folder or a pipe is refused at once (a pipe without a writer would keep the reader waiting).
    const QString fifo = dir.filePath("pipe.qxp");
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    for (const auto& [path, message] : {std::pair{dir.path(), "es una carpeta"}, std::pair{fifo, "no es un archivo"}}) {
        EXPECT_FALSE(f.pages.open(path, &error));
        EXPECT_TRUE(error.contains(QString::fromUtf8(message))) << error.toStdString();
    }
}

// The first page's blob in a saved file: its QDataStream length, then qCompress's big-endian
// size and the zlib stream (level 1: 0x78 0x01).
qsizetype pageBlobAt(const QByteArray& file) {
    for (qsizetype z = file.indexOf("\x78\x01"); z >= 8; z = file.indexOf("\x78\x01", z + 1)) {
        const QByteArray length = file.mid(z - 8, 4);
        const quint32 n = quint32(uchar(length[0])) << 24 | quint32(uchar(length[1])) << 16 | quint32(uchar(length[2])) << 8 |
                          uchar(length[3]);
        if (z - 4 + qsizetype(n) <= file.size() && !qUncompress(file.mid(z - 4, n)).isEmpty()) return z - 8;
    }
    return -1;
}

// A file made to harm its reader (a page that inflates to megabytes from a few KB, or a size
// no page has) is refused as damaged, without allocating for it and keeping the pages held.
TEST(PreparedReport, AFileWithImpossibleSizesIsRefused) {
    ReportFixture f;
    prepare(f, 10);
    QTemporaryDir dir;
    ASSERT_TRUE(f.pages.save(dir.filePath("good.qxp"), nullptr));
    QFile in(dir.filePath("good.qxp"));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // Whoever makes such a file leaves out the closing checksum (tag and SHA-256), which a
    // reader cannot demand of every file.
    QByteArray good = in.readAll();
    if (good.mid(good.size() - 40).startsWith("QXSHA256")) good.chop(40);
    const qsizetype at = pageBlobAt(good);
    ASSERT_GT(at, 0);
    const QByteArray page = qUncompress(good.mid(at + 4, qsizetype(good.mid(at, 4).toHex().toUInt(nullptr, 16))));
    ASSERT_GE(page.size(), 8);

    // The file with the first page's blob replaced.
    auto withBlob = [&](const QByteArray& blob) {
        QByteArray bytes = good;
        const qsizetype old = qsizetype(good.mid(at, 4).toHex().toUInt(nullptr, 16));
        QByteArray length(4, 0);
        for (int i = 0; i < 4; ++i) length[i] = char(blob.size() >> (24 - 8 * i));
        return bytes.replace(at, 4 + old, length + blob);
    };
    auto withSize = [&](float width, float height) {
        QByteArray bytes = page;
        std::memcpy(bytes.data(), &width, 4);
        std::memcpy(bytes.data() + 4, &height, 4);
        return withBlob(qCompress(bytes, 1));
    };
    // 32 MB of page in a blob of some KB; then the same stream under the real page's size.
    const QByteArray bomb = qCompress(page + QByteArray(qsizetype(32) << 20, 0), 9);
    QByteArray liar = bomb;
    for (int i = 0; i < 4; ++i) liar[i] = char(page.size() >> (24 - 8 * i));
    struct Case {
        const char* meaning;
        QByteArray content;
    };
    const Case cases[] = {
        {"claims 32 MB", withBlob(bomb)},
        {"inflates past its claim", withBlob(liar)},
        {"infinite width", withSize(std::numeric_limits<float>::infinity(), 297)},
        {"no number", withSize(210, std::numeric_limits<float>::quiet_NaN())},
        {"a kilometre high", withSize(210, 1e6f)},
        {"no width", withSize(0, 297)},
    };
    for (const Case& c : cases) expectRefused(f.pages, dir, c.meaning, c.content, "dañado");
}

}  // namespace
