// The extra-parameter tokenizer. Items are taken off the front of the text: an unquoted item
// runs to the next blank (control characters inside it do not separate), a quoted item to the
// next double quote. Three inputs the host never sends are settled as a user would expect:
// leading blanks produce no empty first item; an opening quote without a closing one takes
// the rest of the text as one item; a quote inside an unquoted item is kept as a character.
#include "module/SepararParametros.h"

#include "host/framework/Globals.h"
#include "platform/rtl/Strings.h"

namespace {

// Takes one item off the front of `rest` (already trimmed) and returns it trimmed.
QString takeItem(QString& rest)
{
    if (rest.startsWith(QLatin1Char('"'))) {
        const int close = int(rest.indexOf(QLatin1Char('"'), 1));
        const QString item = close < 0 ? rest.mid(1) : rest.mid(1, close - 1);
        rest = close < 0 ? QString() : Trim(rest.mid(close + 1));
        return Trim(item);
    }
    const int blank = int(rest.indexOf(QLatin1Char(' ')));
    const QString item = blank < 0 ? rest : rest.left(blank);
    rest = blank < 0 ? QString() : Trim(rest.mid(blank));
    return Trim(item);
}

}  // namespace

void SepararParametros(QString& R)
{
    QStringList items;
    QString rest = Trim(R);
    while (!rest.isEmpty()) items << takeItem(rest);

    R.clear();
    for (const QString& item : items)
        if (UpperCase(item).startsWith(QLatin1String("AND"))) R = item;
    gSlParams = items;
}
