// The banded report template: page settings, bands and their objects (texts and pictures),
// report variables in categories. Lengths are millimetres, font sizes points. A text object
// parses its `[...]` expressions when its text is set, so a run never parses. Band visibility
// may change during a run (band events); the engine puts the designed visibility back when the
// run ends, so every run starts from the template as built. Built by the host's report code
// (the module's data module) and walked by ReportEngine.
#pragma once

#include "platform/report/ReportTable.h"
#include "platform/report/TextExpression.h"

#include <QColor>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class ReportTemplate;

struct ReportFont {
    enum Style : unsigned char { Regular = 0, Bold = 1, Italic = 2, Underline = 4 };
    QString family = QStringLiteral("Arial");
    double sizePt = 10;
    unsigned char style = Regular;

    bool operator==(const ReportFont&) const = default;
};

enum FrameSide : unsigned char { FrameNone = 0, FrameLeft = 1, FrameTop = 2, FrameRight = 4, FrameBottom = 8, FrameAll = 15 };
enum class HAlign : unsigned char { Left, Center, Right };
enum class VAlign : unsigned char { Top, Center, Bottom };
// None: keeps its height. ActualHeight: grows to fit its text. MaxHeight: grows to fit its text,
// then reaches down to the bottom of its band (the band's tallest object).
enum class StretchMode : unsigned char { None, ActualHeight, MaxHeight };
// Always: moves down by the growth of the objects above it. WhenOverlapped: moves down only as
// far as an object above it, grown, would overlap it. Never: stays.
enum class ShiftMode : unsigned char { Always, WhenOverlapped, Never };

// How a text that does not fit its box at its font size is laid out, in a box that does not
// stretch. Overflow: as designed (a long line runs past the box's sides, lines below its bottom
// are cut). Shrink: the font shrinks, down to minFontSizePt, until the text fits on its own
// lines; failing that, the text wraps at blanks within the box at the largest size that fits;
// a text that fits no way is wrapped at the smallest size and the lines the box cannot hold
// are dropped, the last one kept ending in an ellipsis. Figure: as Shrink, but a figure (a
// number, a date) that fits no way prints as a fill of '#' across the box, never in part.
// Either way nothing is drawn outside the box.
enum class TextFit : unsigned char { Overflow, Shrink, Figure };

// One object of a band: a text (memo) or a picture from a blob field.
class ReportObject {
public:
    enum Kind : unsigned char { Text, Picture };

    ReportObject(Kind kind, QString name, QRectF rectMm) : kind(kind), name(std::move(name)), rect(rectMm) {}

    const Kind kind;
    const QString name;
    QRectF rect;  // position in its band and size, mm
    StretchMode stretchMode = StretchMode::None;
    ShiftMode shiftMode = ShiftMode::Always;
    unsigned char frameSides = FrameNone;
    double frameWidthMm = 0.26;
    QColor frameColor = Qt::black;
    QColor fill;  // invalid: no fill

    // Text objects.
    void setText(const QString& text) { expression_ = TextExpression(text); }
    const QString& text() const { return expression_.source(); }
    const TextExpression& expression() const { return expression_; }
    ReportFont font;
    QColor textColor = Qt::black;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    bool wordWrap = true;
    TextFit fit = TextFit::Overflow;
    double minFontSizePt = 5;  // the smallest size Shrink and Figure go down to

    // Picture objects: the image comes from a blob field of a dataset.
    QString datasetName;
    QString fieldName;
    bool center = false;           // centred in its box
    bool stretchImage = true;      // scaled into the box (keeping aspect when keepAspectRatio)
    bool keepAspectRatio = true;
    bool transparent = false;      // false: the box is painted white under the image

private:
    TextExpression expression_;
};

enum class BandKind : unsigned char { PageHeader, ColumnHeader, GroupHeader, MasterData, PageFooter };

class ReportBand {
public:
    using Event = std::function<void(ReportTemplate& report)>;

    ReportBand(BandKind kind, QString name, double heightMm) : kind(kind), name(std::move(name)), height(heightMm) {}

    ReportObject& addText(const QString& name, QRectF rectMm, const QString& text);
    ReportObject& addPicture(const QString& name, QRectF rectMm, const QString& dataset, const QString& field);
    ReportObject* findObject(const QString& name);

    // Group headers: printed whenever the value of this expression (e.g. [Qry."cod"]) changes.
    void setCondition(const QString& expression) { condition_ = TextExpression(expression); }
    const TextExpression& condition() const { return condition_; }
    // Group headers: the caption of the outline line the band adds where it prints (none when
    // empty).
    void setOutlineText(const QString& expression) { outlineText_ = TextExpression(expression); }
    const TextExpression& outlineText() const { return outlineText_; }

    const BandKind kind;
    const QString name;
    double height;
    bool Visible = true;     // band events may change it; a run restores it when it ends
    bool stretched = false;  // grows to hold its stretched objects
    QString datasetName;     // master data: the dataset walked
    Event OnBeforePrint;     // before the band is laid out; may change any band's visibility
    Event OnAfterPrint;      // after the band has been placed on its page
    // Master data: asked once the band has been placed; a non-empty answer marks where the band
    // printed with that key (PreparedReport::rowMarks), so the row can be explained later.
    std::function<QString()> RowKey;
    std::vector<std::unique_ptr<ReportObject>> objects;

private:
    TextExpression condition_;
    TextExpression outlineText_;
};

// Report variables, declared in categories; none carries a value of its own in our templates
// (values come from the variable callback at print time).
class ReportVariables {
public:
    struct Category {
        QString name;
        QStringList variables;
    };
    void declare(const QString& category, const QStringList& names);
    bool contains(const QString& name) const;
    const std::vector<Category>& categories() const { return categories_; }

private:
    std::vector<Category> categories_;
    QSet<QString> names_;
};

struct PageSettings {
    enum Orientation : unsigned char { Portrait, Landscape };
    double paperWidthMm = 215.9;   // paper as held upright (Letter)
    double paperHeightMm = 279.4;
    Orientation orientation = Portrait;
    double leftMargin = 10, topMargin = 10, rightMargin = 10, bottomMargin = 10;

    double widthMm() const { return orientation == Landscape ? paperHeightMm : paperWidthMm; }
    double heightMm() const { return orientation == Landscape ? paperWidthMm : paperHeightMm; }
};

class ReportTemplate {
public:
    ReportTemplate() = default;
    ReportTemplate(const ReportTemplate&) = delete;
    ReportTemplate& operator=(const ReportTemplate&) = delete;

    ReportBand& addBand(BandKind kind, const QString& name, double heightMm);
    ReportBand* FindBand(const QString& name);
    // Bands of one kind, in template order.
    std::vector<ReportBand*> bands(BandKind kind) const;
    const std::vector<std::unique_ptr<ReportBand>>& allBands() const { return bands_; }

    QString name;
    PageSettings page;
    ReportVariables Variables;
    ReportTableDesign table;  // the run's rows for spreadsheet exports; none when empty

private:
    std::vector<std::unique_ptr<ReportBand>> bands_;
};
