// Reading a PDF back with poppler's pdftotext: the text of each page as laid out
// (-layout), and every word with its box (-bbox) in millimetres from the page's top-left
// corner. Raises std::runtime_error when the tool fails.
#pragma once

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

// The pages' texts; pdftotext separates pages by form feeds.
QStringList pdfLayoutPages(const QString& pdf);
QVector<PdfPage> pdfWords(const QString& pdf);
