// The extra-parameter tokenizer: items of gSlParams and what stays in the text.
#include "host/framework/Globals.h"
#include "module/SepararParametros.h"

#include <gtest/gtest.h>

namespace {

// The tokenizer writes to two places: items is what gSlParams must hold afterwards, and rest is
// what must remain in the text passed in.
struct Case {
    const char* name;
    QString text;
    QStringList items;
    QString rest;
};

TEST(SepararParametros, SplitsItemsAndKeepsTheLastAndItem)
{
    const QChar q = QLatin1Char('"');
    // The rest is the last item that begins with AND in any letter case, or empty when there is
    // none. It is a prefix test, so ANDES counts. Only a blank separates items, and a quote has
    // its special meaning only at the start of an item.
    const Case cases[] = {
        {"three words", "alfa beta gama", {"alfa", "beta", "gama"}, ""},
        {"runs of blanks", "alfa   beta   ", {"alfa", "beta"}, ""},
        {"quoted item with a blank", QString("%1alfa beta%1 gama").arg(q), {"alfa beta", "gama"}, ""},
        {"closing quote ends the item", QString("%1alfa beta%1gama").arg(q), {"alfa beta", "gama"}, ""},
        {"quoted item is trimmed", QString("%1  alfa  %1").arg(q), {"alfa"}, ""},
        {"empty quoted item", QString("%1%1 alfa").arg(q), {"", "alfa"}, ""},
        {"last AND item wins", QString("uno %1and dos tres%1 And4").arg(q), {"uno", "and dos tres", "And4"}, "And4"},
        {"prefix test", "ANDES", {"ANDES"}, "ANDES"},
        {"duplicates kept", "alfa alfa", {"alfa", "alfa"}, ""},
        {"tab does not separate", "alfa\tbeta gama", {"alfa\tbeta", "gama"}, ""},
        {"leading blank gives no empty item", "  alfa", {"alfa"}, ""},
        {"unclosed quote takes the rest", QString("uno %1dos tres").arg(q), {"uno", "dos tres"}, ""},
        {"quote inside an item is kept", QString("ab%1cd ef").arg(q), {QString("ab%1cd").arg(q), "ef"}, ""},
        {"a bare AND item among others", "AND cod_ccos = 5", {"AND", "cod_ccos", "=", "5"}, "AND"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because the call changes its argument and the cases are constant.
        QString text = c.text;
        // A leftover item in the list shows that the call replaces the contents instead of
        // appending to them.
        gSlParams = QStringList{"stale"};
        SepararParametros(text);
        EXPECT_EQ(gSlParams, c.items);
        EXPECT_EQ(text, c.rest);
    }
}

}  // namespace
