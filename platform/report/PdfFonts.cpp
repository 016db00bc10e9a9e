// Correcting the embedded fonts of a drawn PDF: character maps with real spaces and subset tags
// on the font dictionaries (see PdfFonts.h).
#include "platform/report/PdfFonts.h"

#include <QRegularExpression>
#include <QSet>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>

#include <algorithm>
#include <map>

namespace {

// Goes through the font resources of the given pages and returns new bodies for the objects that
// need a change: dictionaries whose font name lacks a subset tag, and ToUnicode streams that map a
// code to a tab. The QPDF document is left unmodified: edits go to shallow copies or freshly
// written text. Each body keeps its object's number and generation, so it can replace that object
// in an incremental update.
QByteArray unparsed(QPDFObjectHandle object) { return QByteArray::fromStdString(object.unparse()); }

// A subset font's name: six capital letters, '+', the font's own name.
bool hasSubsetTag(const std::string& name) {
    static const QRegularExpression tagged(QStringLiteral("^/[A-Z]{6}\\+"));
    return tagged.match(QString::fromStdString(name)).hasMatch();
}

// The tag of `name` ("/QJCAAA+LiberationSans-Bold" gives "QJCAAA+"), or one made from the font
// dictionary's object number when it has none.
std::string subsetTag(const std::string& name, int objectId) {
    // Names from qpdf keep their leading slash, so the six letters and the '+' are characters 1 to
    // 7.
    if (hasSubsetTag(name)) return name.substr(1, 7);
    std::string tag;
    // The product wraps at 32 bits and spreads neighbouring object numbers apart; its remainders
    // by 26 then give the letters, lowest digit first. Object 1 gives remainders 3, 3, 4, 18, 10,
    // 15, so "DDESKP+". The same number gives the same tag on every run.
    unsigned n = unsigned(objectId) * 2654435761u;
    for (int i = 0; i < 6; ++i, n /= 26) tag += char('A' + n % 26);
    return tag + '+';
}

std::string withTag(const std::string& name, const std::string& tag) {
    return hasSubsetTag(name) ? name : "/" + tag + name.substr(1);
}

// The hex digits of a CMap token "<0041>" as a number and as text.
unsigned hexValue(const QByteArray& token) { return token.mid(1, token.size() - 2).toUInt(nullptr, 16); }

// The code-to-text pairs of a ToUnicode CMap (bfchar and bfrange sections, both range forms).
// Texts are kept as their UTF-16 hex digits.
std::map<unsigned, QByteArray> readToUnicode(const QByteArray& cmap) {
    // Counts and operators match nothing here and drop out, leaving just hex strings, brackets and
    // section marks.
    static const QRegularExpression token(QStringLiteral("<[0-9A-Fa-f]*>|\\[|\\]|beginbfchar|endbfchar|beginbfrange|endbfrange"));
    std::map<unsigned, QByteArray> map;
    QList<QByteArray> tokens;
    for (auto it = token.globalMatch(QString::fromLatin1(cmap)); it.hasNext();) tokens << it.next().captured().toLatin1();
    enum { None, Chars, Ranges } section = None;
    for (qsizetype i = 0; i < tokens.size();) {
        const QByteArray& t = tokens[i];
        if (t == "beginbfchar") section = Chars;
        else if (t == "beginbfrange") section = Ranges;
        else if (t == "endbfchar" || t == "endbfrange") section = None;
        if (!t.startsWith('<')) {
            ++i;
            continue;
        }
        // In a bfchar section the tokens come in pairs, code then text.
        if (section == Chars && i + 1 < tokens.size()) {
            map[hexValue(t)] = tokens[i + 1].mid(1, tokens[i + 1].size() - 2);
            i += 2;
        } else if (section == Ranges && i + 2 < tokens.size()) {
            const unsigned first = hexValue(t), last = hexValue(tokens[i + 1]);
            i += 2;
            if (tokens[i] == "[") {
                // Array form, one text per code: <0010> <0012> [<0041> <0058> <0061>] gives codes
                // 10, 11 and 12 (hex) those three texts. Texts beyond the last code are passed
                // over up to the closing bracket.
                for (unsigned code = first; ++i < tokens.size() && tokens[i] != "]"; ++code)
                    if (code <= last) map[code] = tokens[i].mid(1, tokens[i].size() - 2);
                ++i;
            } else {
                const unsigned start = hexValue(tokens[i]);
                const int digits = int(tokens[i].size() - 2);
                // Single-text form, where the text counts up with the code: <0003> <0005> <0041>
                // maps 3, 4 and 5 to 0041, 0042 and 0043. Padding keeps the width of the first
                // text, and the cap of 65536 entries bounds the loop whatever the range claims.
                for (unsigned code = first; code <= last && code - first < 0x10000; ++code)
                    map[code] = QByteArray::number(start + (code - first), 16).toUpper().rightJustified(digits, '0');
                ++i;
            }
        } else {
            // Hex strings outside both sections, such as the codespace range, and entries cut
            // short at the end are skipped one token at a time, so the loop keeps advancing.
            ++i;
        }
    }
    return map;
}

QByteArray writeToUnicode(const std::map<unsigned, QByteArray>& map) {
    // Ranges were expanded on reading, so the whole map goes out as single bfchar pairs. Codes are
    // padded to four digits to match the two-byte codespace declared here.
    QByteArray cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    constexpr size_t kPerSection = 100;  // the most a CMap section may hold
    auto it = map.begin();
    while (it != map.end()) {
        // 250 pairs make sections of 100, 100 and 50.
        const size_t count = std::min<size_t>(kPerSection, size_t(std::distance(it, map.end())));
        cmap += QByteArray::number(qulonglong(count)) + " beginbfchar\n";
        for (size_t i = 0; i < count; ++i, ++it)
            cmap += '<' + QByteArray::number(it->first, 16).toUpper().rightJustified(4, '0') + "> <" + it->second + ">\n";
        cmap += "endbfchar\n";
    }
    return cmap + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

// The Qt font engine draws a tab, which the fonts lack, with the space glyph; the writer names
// that glyph by its lowest code, the tab's.
bool isDrawnAsSpace(const QByteArray& text) { return text == "0009"; }

// Matches by object number, so an object shared by several fonts gets one new body and the first
// one stands.
bool listed(const std::vector<PdfObjectBody>& out, QPDFObjectHandle object) {
    return std::any_of(out.begin(), out.end(), [&](const PdfObjectBody& o) { return o.id == object.getObjectID(); });
}

void correctFont(QPDFObjectHandle font, std::vector<PdfObjectBody>& out) {
    const std::string name = font.getKey("/BaseFont").isName() ? font.getKey("/BaseFont").getName() : std::string();
    // A font without a name is left alone entirely, its character map included.
    if (name.empty()) return;
    QPDFObjectHandle descendant = font.getKey("/DescendantFonts").isArray()
                                      ? font.getKey("/DescendantFonts").getArrayItem(0)
                                      : QPDFObjectHandle();
    QPDFObjectHandle descriptor =
        descendant.isDictionary() ? descendant.getKey("/FontDescriptor") : font.getKey("/FontDescriptor");
    // The descriptor's name decides the tag when there is one, so a tag found there is reused for
    // the names that lack one; otherwise it is made from the font's object number.
    const std::string described =
        descriptor.isDictionary() && descriptor.getKey("/FontName").isName() ? descriptor.getKey("/FontName").getName() : name;
    const std::string tag = subsetTag(described, font.getObjectID());

    auto renamed = [&](QPDFObjectHandle object, const char* key) {
        // A direct object has no number of its own that an update could replace, so it stays as it
        // is.
        if (!object.isDictionary() || !object.isIndirect() || !object.getKey(key).isName() || listed(out, object)) return;
        const std::string current = object.getKey(key).getName();
        if (hasSubsetTag(current)) return;
        QPDFObjectHandle copy = object.shallowCopy();
        copy.replaceKey(key, QPDFObjectHandle::newName(withTag(current, tag)));
        out.push_back({object.getObjectID(), object.getGeneration(), unparsed(copy)});
    };
    renamed(font, "/BaseFont");
    renamed(descendant, "/BaseFont");
    renamed(descriptor, "/FontName");

    QPDFObjectHandle toUnicode = font.getKey("/ToUnicode");
    if (!toUnicode.isStream() || !toUnicode.isIndirect() || listed(out, toUnicode)) return;
    // This returns the data with its filters decoded, which is why the new stream below is written
    // plain, with /Length as its only entry.
    const std::shared_ptr<Buffer> data = toUnicode.getStreamData();
    std::map<unsigned, QByteArray> map =
        readToUnicode(QByteArray(reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize())));
    bool changed = false;
    for (auto& [code, text] : map) {
        if (!isDrawnAsSpace(text)) continue;
        text = "0020";
        changed = true;
    }
    // Without a tab in the map the stream needs no new body.
    if (!changed) return;
    const QByteArray cmap = writeToUnicode(map);
    // /Length counts the map alone, not the line breaks that set it off from the stream keywords.
    out.push_back({toUnicode.getObjectID(), toUnicode.getGeneration(),
                   "<< /Length " + QByteArray::number(cmap.size()) + " >>\nstream\n" + cmap + "\nendstream"});
}

}  // namespace

std::vector<PdfObjectBody> correctedFonts(QPDF& pdf, const std::vector<int>& pages) {
    std::vector<PdfObjectBody> out;
    QSet<int> seen;
    // The Qt writer's page tree is flat: a page is the Kids entry of its index.
    QPDFObjectHandle kids = pdf.getRoot().getKey("/Pages").getKey("/Kids");
    for (int index : pages) {
        QPDFObjectHandle fonts = kids.getArrayItem(index).getKey("/Resources").getKey("/Font");
        if (!fonts.isDictionary()) continue;
        for (const std::string& key : fonts.getKeys()) {
            QPDFObjectHandle font = fonts.getKey(key);
            // Pages usually share font objects, so fonts are remembered by object number across
            // all the pages.
            if (!font.isDictionary() || !font.isIndirect() || seen.contains(font.getObjectID())) continue;
            seen.insert(font.getObjectID());
            correctFont(font, out);
        }
    }
    return out;
}
