// The whole-number spin editor (see SpinEdit.h).
#include "platform/ui/SpinEdit.h"

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Strings.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>


namespace {
constexpr int kNoLimit = 32767;  // QLineEdit's own "no limit"

// Characters the editor lets the user type.
bool isAcceptedChar(QChar c) {
    // The test is per character, so it says nothing about the whole text: "1-2" or a lone "+" can
    // still be typed. Step and clampToRange cope with such texts by checking what TryStrToInt
    // returns.
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == FormatSettings.DecimalSeparator;
}

// NoFocus leaves the keyboard focus in the line edit when an arrow is clicked; without it a click
// would cause a FocusOut there and run clampToRange. Auto-repeat keeps emitting clicked while an
// arrow is held, so the value goes on stepping.
QToolButton* arrowButton(Qt::ArrowType arrow, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    button->setFixedWidth(15);
    return button;
}
}  // namespace

TSpinEdit::TSpinEdit(QWidget* parent)
    : QWidget(parent),
      edit_(new QLineEdit(this)),
      up_(arrowButton(Qt::UpArrow, this)),
      down_(arrowButton(Qt::DownArrow, this)) {
    auto* arrows = new QVBoxLayout;
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    arrows->addWidget(up_);
    arrows->addWidget(down_);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(edit_);
    layout->addLayout(arrows);
    setFocusProxy(edit_);
    edit_->installEventFilter(this);
    connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
    // textChanged also fires for setText, so SetText, Step and clampToRange raise Changed too,
    // provided the text really differs.
    connect(edit_, &QLineEdit::textChanged, this, &TSpinEdit::Changed);
}

// Zero or a negative length becomes kNoLimit, which MaxLength turns back into 0.
void TSpinEdit::SetMaxLength(int length) { edit_->setMaxLength(length > 0 ? length : kNoLimit); }
int TSpinEdit::MaxLength() const { return edit_->maxLength() == kNoLimit ? 0 : edit_->maxLength(); }

QString TSpinEdit::Text() const { return edit_->text(); }
void TSpinEdit::SetText(const QString& text) { edit_->setText(text); }

void TSpinEdit::Step(int delta) {
    int32_t value = 0;
    if (!TryStrToInt(edit_->text(), value)) value = MinValue;
    // The sum is made in 64 bits so that a step from the largest 32-bit value cannot overflow
    // before it is clamped. With the range 0..100, 100 plus 1 gives 100, and "abc" plus 1 gives 1.
    const qint64 next = qint64(value) + delta;
    edit_->setText(QString::number(qMin<qint64>(qMax<qint64>(next, MinValue), MaxValue)));
    edit_->selectAll();
}

void TSpinEdit::clampToRange() {
    int32_t value = 0;
    // Equal bounds mean that no range applies here, so the text is left alone whatever number it
    // holds.
    if (MinValue == MaxValue || !TryStrToInt(edit_->text(), value)) return;
    if (value < MinValue) edit_->setText(QString::number(MinValue));
    else if (value > MaxValue) edit_->setText(QString::number(MaxValue));
}

bool TSpinEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched != edit_) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::FocusOut) {
        clampToRange();
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            Step(key->key() == Qt::Key_Up ? 1 : -1);
            // Returning true consumes the key, so the line edit does not also act on it.
            return true;
        }
        const QString text = key->text();
        // Backspace and similar keys carry no printable text, and Ctrl or Alt combinations are
        // shortcuts; both must reach the line edit instead of being refused.
        const bool typesCharacter = !text.isEmpty() && text.at(0).isPrint() &&
                                    !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (typesCharacter && !std::all_of(text.begin(), text.end(), isAcceptedChar)) {
            QApplication::beep();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
