// Reading a PDF back with poppler's tools: the text of each page as laid out (pdftotext
// -layout), every word with its box (pdftotext -bbox) in millimetres from the page's top-left
// corner, the runs of text of one page with their font size and style (pdftohtml -xml), and
// the document's information (pdfinfo).
// Raises std::runtime_error when a tool fails.
#pragma once

#include <QHash>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVector>

struct PdfWord {
    QString text;
    QRectF box;  // mm
};

struct PdfPage {
    double widthMm = 0, heightMm = 0;
    QVector<PdfWord> words;
};

// A run of text drawn in one font, as pdftohtml groups it (neighbouring words of a line).
struct PdfTextRun {
    QString text;
    double sizePt = 0;
    bool bold = false, italic = false;
};

// The pages' texts; pdftotext separates pages by form feeds.
QStringList pdfLayoutPages(const QString& pdf);
QVector<PdfPage> pdfWords(const QString& pdf);
// The runs of text of page (1-based).
QVector<PdfTextRun> pdfTextRuns(const QString& pdf, int page);
// pdfinfo's fields by name ("Author", "Encrypted"), values trimmed.
QHash<QString, QString> pdfInfo(const QString& pdf);
