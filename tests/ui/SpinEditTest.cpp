// The year spin editor: which keys it takes, how it steps, and what losing focus does to a
// number outside its range (the report window's editor: 1900..2050, four characters).
#include "platform/ui/SpinEdit.h"
#include "tests/rtl/FormatSettingsGuard.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Drives the spin editor with synthetic key presses, focus events and button clicks, then compares
// the text it holds. Each case builds its own YearEditor, so no text carries over to the next.
// Typed keys pass through the editor's character filter, while SetText also puts in texts such as
// "abc" that could not be typed.
struct YearEditor {
    YearEditor() {
        spin.MinValue = 1900;
        spin.MaxValue = 2050;
        spin.SetMaxLength(4);
    }
    // sendEvent delivers the event before it returns, so the text can be checked at once and the
    // editor need not be shown or hold the focus.
    void loseFocus() {
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(spin.Edit(), &out);
    }
    TSpinEdit spin;
};

TFormatSettings withDecimal(QChar separator) {
    TFormatSettings s;
    s.DecimalSeparator = separator;
    return s;
}

TEST(SpinEdit, TypingKeepsOnlyDigitsSignsAndTheDecimalSeparator) {
    struct Case {
        const char* name;
        QChar decimal;
        const char* typed;
        // A refused key is dropped and the later ones still arrive, so "20a4" leaves "204".
        // Characters are judged singly, which is why "-+1" stays although it is no number.
        const char* expected;
    } cases[] = {
        {"digits", '.', "2024", "2024"},
        {"a letter is refused", '.', "20a4", "204"},
        {"signs are taken", '.', "-+1", "-+1"},
        {"the decimal point is taken", '.', "19.5", "19.5"},
        {"the regional comma is taken", ',', "19,5", "19,5"},
        {"a point is refused when the separator is a comma", ',', "19.5", "195"},
        {"blanks and symbols are refused", '.', "1 9$%", "19"},
        {"at most four characters", '.', "202456", "2024"},
    };
    for (const Case& c : cases) {
        // Declared before the editor, so the separator is set when the editor is built and the
        // guard is destroyed after it.
        FormatSettingsGuard pinned(withDecimal(c.decimal));
        YearEditor editor;
        QTest::keyClicks(editor.spin.Edit(), QString::fromUtf8(c.typed));
        EXPECT_EQ(editor.spin.Text(), QString::fromUtf8(c.expected)) << c.name;
    }
}

TEST(SpinEdit, LosingFocusClampsANumberAndLeavesOtherTextAsTyped) {
    struct Case {
        const char* name;
        const char* text;
        // Only text that reads as a whole number is clamped: "-5" becomes "1900", but "19.5"
        // stays.
        const char* expected;
    } cases[] = {
        {"below the range", "1899", "1900"},
        {"far below the range", "-5", "1900"},
        {"above the range", "2051", "2050"},
        {"inside the range", "1999", "1999"},
        {"on the lower bound", "1900", "1900"},
        {"not a number", "19.5", "19.5"},
        {"a lone sign", "-", "-"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        YearEditor editor;
        editor.spin.SetText(QString::fromUtf8(c.text));
        editor.loseFocus();
        EXPECT_EQ(editor.spin.Text(), QString::fromUtf8(c.expected)) << c.name;
    }
}

TEST(SpinEdit, ArrowsStepByOneWithinTheRange) {
    struct Case {
        const char* name;
        const char* text;
        Qt::Key key;
        // The step comes before the clamp: 3000 goes to 2999 and then to 2050, not to 2049. Text
        // that is no number counts as 1900, so one step up gives 1901.
        const char* expected;
    } cases[] = {
        {"up", "2024", Qt::Key_Up, "2025"},
        {"down", "2024", Qt::Key_Down, "2023"},
        {"up stops at the maximum", "2050", Qt::Key_Up, "2050"},
        {"down stops at the minimum", "1900", Qt::Key_Down, "1900"},
        {"a number outside the range comes back into it", "3000", Qt::Key_Down, "2050"},
        {"a text that is no number starts from the minimum", "abc", Qt::Key_Up, "1901"},
    };
    for (const Case& c : cases) {
        YearEditor editor;
        editor.spin.SetText(QString::fromUtf8(c.text));
        QTest::keyClick(editor.spin.Edit(), c.key);
        EXPECT_EQ(editor.spin.Text(), QString::fromUtf8(c.expected)) << c.name;
    }
}

TEST(SpinEdit, TheArrowButtonsStepAsTheKeysDo) {
    YearEditor editor;
    editor.spin.SetText(QStringLiteral("2049"));
    QToolButton* up = nullptr;
    QToolButton* down = nullptr;
    // The arrow type tells the buttons apart, so the order of the children does not matter.
    for (QToolButton* button : editor.spin.findChildren<QToolButton*>())
        (button->arrowType() == Qt::UpArrow ? up : down) = button;
    ASSERT_TRUE(up && down);
    up->click();
    up->click();  // stops at the maximum
    EXPECT_EQ(editor.spin.Text(), "2050");
    // A single click down reaches 2049, so the extra click up at the maximum left nothing to undo.
    down->click();
    EXPECT_EQ(editor.spin.Text(), "2049");
}

}  // namespace
