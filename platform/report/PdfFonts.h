// Corrections to the fonts QPdfWriter embeds, made by PdfCompletion's incremental update:
// - the character map (ToUnicode) of the Qt writer maps the space glyph to U+0009, because the
//   Qt font engine draws a tab with the space glyph and the writer keeps the lowest code of a
//   glyph, so text copied from the PDF or searched in a viewer meets tabs between words; the
//   corrected map gives every glyph drawn for a blank a real space;
// - the writer tags only the font descriptor's name as a subset: the font dictionaries get the
//   same six-letter tag and '+', so tools and printers see the fonts as the subsets they are.
#pragma once

#include <QByteArray>
#include <vector>

class QPDF;

// One object of an incremental update: its number, generation and what stands between "obj"
// and "endobj".
struct PdfObjectBody {
    int id = 0;
    int generation = 0;
    QByteArray body;
};

// The corrected font objects (font dictionaries, descriptors, character maps) of the fonts that
// `pages` (0-based, together showing every font of the document) use. Only those pages are read,
// so the cost does not grow with the length of the report. Raises qpdf's exceptions when the
// document cannot be read.
std::vector<PdfObjectBody> correctedFonts(QPDF& pdf, const std::vector<int>& pages);
