// Reading PDFs back with poppler's command-line tools (pdfinfo, pdffonts, pdftotext -bbox,
// pdfimages), for the export and preview tests. Words come back in mm from the page's top-left
// corner, as the template places them.
#pragma once

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <vector>

struct PdfWord {
    int page = 0;  // 1-based
    QString text;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;  // mm
};

// Runs a tool; true when it ran and succeeded. Its standard output goes to `output`.
inline bool toolSucceeds(const QString& program, const QStringList& arguments, QString* output = nullptr) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    if (output) *output = QString::fromUtf8(process.readAllStandardOutput());
    return true;
}

// Standard output of a tool; empty when it could not run or failed.
inline QString runTool(const QString& program, const QStringList& arguments) {
    QString output;
    toolSucceeds(program, arguments, &output);
    return output;
}

// "Key: value" lines of pdfinfo, as a map.
inline QMap<QString, QString> pdfInfo(const QString& path) {
    QMap<QString, QString> info;
    for (const QString& line : runTool("pdfinfo", {path}).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) info.insert(line.left(colon), line.mid(colon + 1).trimmed());
    }
    return info;
}

inline std::vector<PdfWord> pdfWords(const QString& path) {
    const QString html = runTool("pdftotext", {"-bbox", path, "-"});
    static const QRegularExpression tag(
        R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    constexpr double kMmPerPt = 25.4 / 72;
    std::vector<PdfWord> words;
    int page = 0;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(0).startsWith("<page")) {
            ++page;
            continue;
        }
        QString text = m.captured(5);
        text.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&apos;", "'");
        words.push_back({page, text, m.captured(1).toDouble() * kMmPerPt, m.captured(2).toDouble() * kMmPerPt,
                         m.captured(3).toDouble() * kMmPerPt, m.captured(4).toDouble() * kMmPerPt});
    }
    return words;
}

// The texts of one page, in reading order, joined by blanks.
inline QString pdfPageText(const std::vector<PdfWord>& words, int page) {
    QStringList texts;
    for (const PdfWord& word : words)
        if (word.page == page) texts << word.text;
    return texts.join(' ');
}
