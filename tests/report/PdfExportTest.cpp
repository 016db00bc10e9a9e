// PDF export read back with poppler's tools: metadata and viewer preferences, embedded subset
// fonts with real spaces in their character maps,
// text positions against the template, images stored once at JPEG quality 95, replacing an
// existing file, failures that keep the old file, cancel, and the batch path of TfrxReport.
// The report: landscape Letter, 10 mm margins, a page header with a logo, a bold title and a
// right-aligned page number, a data band of codes, an italic page footer; 30 rows, two pages.
#include "PdfTools.h"
#include "ReportFixture.h"

#include "platform/report/PdfExport.h"
#include "platform/report/TfrxReport.h"
#include "platform/rtl/Exception.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <random>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

// A photo-like image (noise), which the PDF writer stores as JPEG.
QByteArray noisyPng(int width, int height, unsigned seed) {
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(int(random() % 256), x * 4 % 256, y * 8 % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void buildLetterReport(TfrxReport& report, MemoryReportDataset& head, MemoryReportDataset& rows) {
    ReportTemplate& t = report.Template();
    t.name = "Prueba PDF";
    t.page.orientation = PageSettings::Landscape;
    ReportBand& header = t.addBand(BandKind::PageHeader, "PageHeader1", 20);
    header.addPicture("Logo", {0, 0, 40, 15}, "Head", "logo").center = true;
    ReportObject& title = header.addText("Title", {40, 3, 120, 5}, "Reporte de prueba");
    title.font = {"Arial", 10, ReportFont::Bold};
    ReportObject& page = header.addText("Page", {224.5, 8, 26, 4}, "Página: [PAGE#]");
    page.font = {"Arial", 6, ReportFont::Bold};
    page.hAlign = HAlign::Right;
    ReportBand& data = t.addBand(BandKind::MasterData, "MasterData1", 9);
    data.datasetName = "Rows";
    data.addText("Code", {0, 0, 25, 5}, "[Rows.\"code\"]").font.sizePt = 7;
    ReportObject& value = data.addText("Value", {62.9, 0, 15, 9}, "[Rows.\"value\"]");
    value.font.sizePt = 7;
    value.frameSides = FrameAll;
    value.fill = QColor(240, 240, 240);
    ReportBand& footer = t.addBand(BandKind::PageFooter, "PageFooter1", 4);
    footer.addText("User", {60, 0, 50, 4}, "Usuario: ADMIN").font = {"Arial", 8, ReportFont::Italic};

    head.appendRow({QString()});
    head.setBlob(0, "logo", noisyPng(64, 32, 7));
    for (int i = 1; i <= 30; ++i) rows.appendRow({QStringLiteral("E%1").arg(1000 + i), QString::number(i * 7)});
    report.AddDataset(&head);
    report.AddDataset(&rows);
    report.ShowProgress = false;
}

class PdfExport : public testing::Test {
protected:
    PdfExport() {
        buildLetterReport(report, head, rows);
        EXPECT_TRUE(report.PrepareReport());
        path = dir.filePath("report.pdf");
    }
    bool exportPdf() {
        error.clear();
        return report.ExportToPdf(path, &error);
    }

    TfrxReport report;
    MemoryReportDataset head{"Head", {"logo"}};
    MemoryReportDataset rows{"Rows", {"code", "value"}};
    QTemporaryDir dir;
    QString path, error;
};

TEST_F(PdfExport, MetadataAndViewerPreferences) {
    ASSERT_TRUE(exportPdf()) << error.toStdString();
    const auto info = pdfInfo(path);
    EXPECT_EQ(info.value("Author"), "FastReport");
    EXPECT_EQ(info.value("Subject"), "FastReport PDF export");
    EXPECT_EQ(info.value("Title"), "Prueba PDF");
    EXPECT_EQ(info.value("Pages"), "2");
    EXPECT_EQ(info.value("Encrypted"), "no") << "no encryption: every permission";
    EXPECT_TRUE(info.value("Page size").startsWith("792 x 612 pts")) << info.value("Page size").toStdString();

    QPDF pdf;
    pdf.processFile(QFile::encodeName(path).constData());
    pdf.setSuppressWarnings(true);
    QPDFObjectHandle root = pdf.getRoot();
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) page.getAttribute("/Contents", false);
    EXPECT_FALSE(pdf.anyWarnings()) << "the cross-reference sections are sound";
    EXPECT_TRUE(root.getKey("/ViewerPreferences").getKey("/PrintScaling").isNameAndEquals("/None"));
    for (const char* hidden : {"/HideToolbar", "/HideMenubar", "/HideWindowUI", "/FitWindow", "/CenterWindow"})
        EXPECT_FALSE(root.getKey("/ViewerPreferences").hasKey(hidden)) << hidden;
    EXPECT_FALSE(root.hasKey("/Outlines"));
}

// The texts each font's character map (ToUnicode) gives its codes, code 0 (no glyph) left out.
QStringList mappedTexts(const QByteArray& cmap) {
    static const QRegularExpression section(R"re(beginbf(char|range)(.*?)endbf\1)re",
                                            QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression charEntry(R"re(<(\w+)>\s*(<\w+>))re");
    static const QRegularExpression rangeEntry(R"re(<(\w+)>\s*<\w+>\s*(\[[^\]]*\]|<\w+>))re");
    static const QRegularExpression hex(R"re(<(\w+)>)re");
    QStringList texts;
    auto add = [&](const QString& code, const QString& digits) {
        if (code.toUInt(nullptr, 16) == 0) return;
        QString text;
        for (int i = 0; i + 4 <= digits.size(); i += 4) text += QChar(digits.mid(i, 4).toUShort(nullptr, 16));
        texts << text;
    };
    for (auto s = section.globalMatch(QString::fromLatin1(cmap)); s.hasNext();) {
        const QRegularExpressionMatch m = s.next();
        const bool ranges = m.captured(1) == "range";
        for (auto e = (ranges ? rangeEntry : charEntry).globalMatch(m.captured(2)); e.hasNext();) {
            const QRegularExpressionMatch entry = e.next();
            for (auto h = hex.globalMatch(entry.captured(2)); h.hasNext();) add(entry.captured(1), h.next().captured(1));
        }
    }
    return texts;
}

// Embedded subsets, named with the subset tag, whose character maps give a real space for the
// blank between words: text copied from the PDF or searched in a viewer meets no tabs.
TEST_F(PdfExport, FontsAreLiberationSansSubsetsWithRealSpaces) {
    ASSERT_TRUE(exportPdf()) << error.toStdString();
    const QString table = runTool("pdffonts", {path});
    const QStringList lines = table.split('\n', Qt::SkipEmptyParts).mid(2);
    static const QRegularExpression tagged("^[A-Z]{6}\\+");
    QStringList names;
    for (const QString& line : lines) {
        SCOPED_TRACE(line.toStdString());
        const QStringList columns = line.simplified().split(' ');
        ASSERT_GE(columns.size(), 5);
        EXPECT_TRUE(tagged.match(columns[0]).hasMatch());
        names << columns[0].section('+', -1);
        EXPECT_EQ(columns[columns.size() - 5], "yes") << "embedded";
        EXPECT_EQ(columns[columns.size() - 4], "yes") << "subset";
        EXPECT_EQ(columns[columns.size() - 3], "yes") << "character map";
    }
    names.sort();
    EXPECT_EQ(names, QStringList({"LiberationSans", "LiberationSans-Bold", "LiberationSans-Italic"})) << table.toStdString();

    QPDF pdf;
    pdf.processFile(QFile::encodeName(path).constData());
    QStringList texts;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        QPDFObjectHandle fonts = page.getAttribute("/Resources", false).getKey("/Font");
        for (const std::string& key : fonts.getKeys()) {
            const std::shared_ptr<Buffer> data = fonts.getKey(key).getKey("/ToUnicode").getStreamData();
            texts += mappedTexts(QByteArray(reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize())));
        }
    }
    EXPECT_TRUE(texts.contains(" ")) << "the blank of \"Reporte de prueba\"";
    for (const QString& text : texts)
        EXPECT_FALSE(text.isEmpty() || text.front() < QChar(u' ')) << "a control character: U+" << std::hex << int(text.front().unicode());

    const QString copied = runTool("pdftotext", {"-raw", "-f", "1", "-l", "1", path, "-"});
    EXPECT_TRUE(copied.contains("Reporte de prueba\n")) << copied.toStdString();
    EXPECT_TRUE(copied.contains("Usuario: ADMIN")) << copied.toStdString();
}

// Every word of the expected file is found on its page within 0.3 mm of where the template puts
// it: lines start 0.5 mm inside their box and 0.3 mm below its top; right-aligned texts end 0.5
// mm inside the box's right edge ('-' marks a coordinate not checked).
TEST_F(PdfExport, TextLiesWhereTheTemplatePutsIt) {
    ASSERT_TRUE(exportPdf()) << error.toStdString();
    const std::vector<PdfWord> words = pdfWords(path);
    int checked = 0;
    for (const QString& line : expectedFile("pdf_word_positions.txt").split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith('#')) continue;
        const QStringList f = line.simplified().split(' ');
        ASSERT_EQ(f.size(), 5) << line.toStdString();
        auto near = [](const QString& expected, double actual) {
            return expected == "-" || std::abs(expected.toDouble() - actual) <= 0.3;
        };
        auto matches = [&](const PdfWord& w) {
            return w.page == f[0].toInt() && w.text == f[1] && near(f[2], w.xMin) && near(f[3], w.yMin) &&
                   near(f[4], w.xMax);
        };
        QString seen;
        for (const PdfWord& w : words)
            if (w.text == f[1])
                seen += QStringLiteral(" p%1 (%2, %3, %4)")
                            .arg(w.page)
                            .arg(w.xMin, 0, 'f', 2)
                            .arg(w.yMin, 0, 'f', 2)
                            .arg(w.xMax, 0, 'f', 2);
        EXPECT_TRUE(std::any_of(words.begin(), words.end(), matches))
            << line.toStdString() << "; found:" << seen.toStdString();
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

// Quantisation table of a JPEG (the first, luminance), in the file's zigzag order.
std::vector<int> lumaQuantisation(const QByteArray& jpeg) {
    const qsizetype at = jpeg.indexOf("\xFF\xDB");
    if (at < 0 || at + 5 + 64 > jpeg.size() || (jpeg[at + 4] & 0xF0) != 0) return {};
    std::vector<int> table;
    for (int i = 0; i < 64; ++i) table.push_back(quint8(jpeg[at + 5 + i]));
    return table;
}

// The standard luminance table scaled for `quality`, as the JPEG library does it.
std::vector<int> standardLuma(int quality) {
    static const int base[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                 14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                 18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    static const int zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                   12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                   35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                   58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    std::vector<int> table;
    for (int i : zigzag) table.push_back(std::clamp((base[i] * scale + 50) / 100, 1, 255));
    return table;
}

TEST_F(PdfExport, ImagesAreStoredOnceAsJpegOfQuality95) {
    ASSERT_TRUE(exportPdf()) << error.toStdString();
    // pdfimages -list: one row per image shown; the object number (column 11) tells the stored one.
    const QStringList list = runTool("pdfimages", {"-list", path}).split('\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_EQ(list.size(), 2) << "the logo on each of the two pages";
    QSet<QString> objects;
    for (const QString& line : list) {
        const QStringList columns = line.simplified().split(' ');
        EXPECT_EQ(columns[8], "jpeg") << line.toStdString();
        objects.insert(columns[10]);
    }
    EXPECT_EQ(objects.size(), 1);

    ASSERT_TRUE(toolSucceeds("pdfimages", {"-j", "-f", "1", "-l", "1", path, dir.filePath("img")}));
    QFile jpeg(dir.filePath("img-000.jpg"));
    ASSERT_TRUE(jpeg.open(QIODevice::ReadOnly));
    const QByteArray bytes = jpeg.readAll();
    EXPECT_EQ(lumaQuantisation(bytes), standardLuma(95));
    EXPECT_EQ(QImage::fromData(bytes).size(), QSize(64, 32));
}

// Two different logos of the same size keep each its own picture through the re-encoding.
TEST(PdfExportImages, ImagesOfTheSameSizeStayApart) {
    TfrxReport report;
    MemoryReportDataset head{"Head", {"logo", "seal"}}, rows{"Rows", {"code", "value"}};
    buildLetterReport(report, head, rows);
    head.setBlob(0, "seal", noisyPng(64, 32, 99));
    report.FindBand("PageHeader1")->addPicture("Seal", {170, 0, 40, 15}, "Head", "seal");
    ASSERT_TRUE(report.PrepareReport());
    QTemporaryDir dir;
    QString error;
    ASSERT_TRUE(report.ExportToPdf(dir.filePath("two.pdf"), &error)) << error.toStdString();
    ASSERT_TRUE(toolSucceeds("pdfimages", {"-j", "-f", "1", "-l", "1", dir.filePath("two.pdf"), dir.filePath("img")}));
    const QImage logo = QImage::fromData(noisyPng(64, 32, 7)), seal = QImage::fromData(noisyPng(64, 32, 99));
    auto difference = [](const QImage& a, const QImage& b) {
        double sum = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) sum += std::abs(qRed(a.pixel(x, y)) - qRed(b.pixel(x, y)));
        return sum / (a.width() * a.height());
    };
    const QImage first(dir.filePath("img-000.jpg")), second(dir.filePath("img-001.jpg"));
    ASSERT_EQ(first.size(), logo.size());
    ASSERT_EQ(second.size(), seal.size());
    EXPECT_LT(difference(first, logo), difference(first, seal));
    EXPECT_LT(difference(second, seal), difference(second, logo));
}

// A logo with a transparent half: the PDF holds no transparency (no soft mask); the clear
// half comes out white.
TEST(PdfExportImages, TransparentImagesAreFlattenedOntoWhite) {
    QImage half(64, 32, QImage::Format_ARGB32);
    half.fill(Qt::transparent);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) half.setPixel(x, y, qRgb(0, 0, 160));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    half.save(&buffer, "PNG");

    TfrxReport report;
    MemoryReportDataset head{"Head", {"logo"}}, rows{"Rows", {"code", "value"}};
    buildLetterReport(report, head, rows);
    head.setBlob(0, "logo", png);
    ASSERT_TRUE(report.PrepareReport());
    QTemporaryDir dir;
    const QString path = dir.filePath("flat.pdf");
    QString error;
    ASSERT_TRUE(report.ExportToPdf(path, &error)) << error.toStdString();
    const QString list = runTool("pdfimages", {"-list", path});
    EXPECT_FALSE(list.contains("smask")) << list.toStdString();
    ASSERT_TRUE(toolSucceeds("pdfimages", {"-png", "-f", "1", "-l", "1", path, dir.filePath("img")}));
    const QImage drawn(dir.filePath("img-000.png"));
    ASSERT_EQ(drawn.size(), QSize(64, 32));
    EXPECT_GT(qGray(drawn.pixel(48, 16)), 245) << "the clear half is white";
    EXPECT_LT(qGray(drawn.pixel(16, 16)), 60) << "the blue half stays";
}

// A picture at its natural size, larger than its box, shows only the box's part; the PDF still
// holds the whole image once, for both pages.
TEST(PdfExportImages, AClippedPictureIsStoredWholeAndOnce) {
    TfrxReport report;
    MemoryReportDataset head{"Head", {"logo"}}, rows{"Rows", {"code", "value"}};
    buildLetterReport(report, head, rows);
    ReportObject& logo = *report.FindBand("PageHeader1")->findObject("Logo");
    logo.stretchImage = false;
    logo.rect = {0, 0, 10, 5};  // the 64 x 32 px image is 16.9 x 8.5 mm at 96 dpi
    ASSERT_TRUE(report.PrepareReport());
    QTemporaryDir dir;
    const QString path = dir.filePath("clipped.pdf");
    QString error;
    ASSERT_TRUE(report.ExportToPdf(path, &error)) << error.toStdString();
    const QStringList list = runTool("pdfimages", {"-list", path}).split('\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_EQ(list.size(), 2);
    QSet<QString> objects;
    for (const QString& line : list) {
        const QStringList columns = line.simplified().split(' ');
        EXPECT_EQ(QString(columns[3] + "x" + columns[4]), "64x32") << line.toStdString();
        objects.insert(columns[10]);
    }
    EXPECT_EQ(objects.size(), 1);
    ASSERT_TRUE(toolSucceeds("pdfimages", {"-j", "-f", "1", "-l", "1", path, dir.filePath("img")}));
    QFile jpeg(dir.filePath("img-000.jpg"));
    ASSERT_TRUE(jpeg.open(QIODevice::ReadOnly));
    EXPECT_EQ(lumaQuantisation(jpeg.readAll()), standardLuma(95));
}

TEST_F(PdfExport, AnExistingFileIsReplacedWithoutAsking) {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old content");
    old.close();
    ASSERT_TRUE(exportPdf()) << error.toStdString();
    EXPECT_EQ(pdfInfo(path).value("Pages"), "2");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"report.pdf"})) << "no temporary left";
}

TEST_F(PdfExport, FailuresSayWhyAndKeepTheOldFile) {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old content");
    old.close();

    const QString missingFolder = dir.filePath("no/such/folder/out.pdf");
    error.clear();
    EXPECT_FALSE(report.ExportToPdf(missingFolder, &error));
    EXPECT_TRUE(error.contains(missingFolder)) << error.toStdString();

    // Cancelled from the progress callback: the old file stays as it was.
    EXPECT_FALSE(exportToPdf(report.PreparedPages(), path, report.PdfSettings, &error, [](int) { return false; }));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old content");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"report.pdf"}));

    PreparedReport empty;
    EXPECT_FALSE(exportToPdf(empty, path, {}, &error));
}

// A write that fails as on a full disk (a file size limit makes it fail without a disk to fill):
// the message names the file and the cause, the old file stays and no partial file is left.
TEST_F(PdfExport, AFailedWriteNamesTheFileAndItsCauseAndLeavesNoPartialFile) {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old content");
    old.close();

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 4096;
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = exportPdf();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    EXPECT_TRUE(error.contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << error.toStdString();
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old content");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"report.pdf"})) << "no partial file";
}

// The host's batch mode: showing the report writes the PDF instead of opening a window.
TEST_F(PdfExport, BatchTargetExportsInsteadOfShowing) {
    ReportPreviewTarget::setExportToFile(path);
    report.ShowPreparedReport();
    EXPECT_EQ(pdfPageText(pdfWords(path), 2).left(26), "Reporte de prueba Página: ");

    ReportPreviewTarget::setExportToFile(dir.filePath("absent/out.pdf"));
    EXPECT_THROW(report.ShowPreparedReport(), Exception);
    ReportPreviewTarget::setInteractive();
}

}  // namespace
