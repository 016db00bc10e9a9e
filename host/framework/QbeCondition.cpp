// Building query-by-example conditions with bound parameters (see QbeCondition.h).
#include "host/framework/QbeCondition.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Strings.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>

namespace {

// Turns criteria into SQL condition text with named parameters, converts criteria to and from a
// one-line text form, and maps the result names of a select list to their columns.
// buildQbeCondition finds each criterion's field, checks its column, and has toParam convert the
// typed text by field type. Typed values reach the SQL only as parameters; a column is inserted as
// text, so it must match this pattern, an identifier with at most one qualifier. Failures in the
// builder throw, while the text parser returns nullopt and an error message.
const QRegularExpression& columnPattern() {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)?$"));
    return re;
}

bool isTextType(TFieldType t) { return t == TFieldType::ftString || t == TFieldType::ftMemo; }

bool isIntegerType(TFieldType t) {
    switch (t) {
    case TFieldType::ftSmallint: case TFieldType::ftInteger: case TFieldType::ftWord:
    case TFieldType::ftLongWord: case TFieldType::ftShortint: case TFieldType::ftByte:
    case TFieldType::ftLargeint:
        return true;
    default:
        return false;
    }
}

bool isFloatType(TFieldType t) {
    return t == TFieldType::ftFloat || t == TFieldType::ftCurrency || t == TFieldType::ftSingle ||
           t == TFieldType::ftBCD;
}

bool isDateType(TFieldType t) { return t == TFieldType::ftDate || t == TFieldType::ftDateTime; }

// Reads a date typed in format (letters d, dd, m, mm, M, MM, yy, yyyy; anything else must
// match literally). Two-digit years below 50 are taken as 20xx, the rest as 19xx.
bool readDate(const QString& text, const QString& format, TDateTime& result) {
    // A part that the format does not name stays at -1 and is left for TryEncodeDate to judge.
    int day = -1, month = -1, year = -1;
    int pos = 0;
    for (int i = 0; i < format.size();) {
        const QChar f = format.at(i).toLower();
        int run = 1;
        while (i + run < format.size() && format.at(i + run).toLower() == f) ++run;
        if (f == 'd' || f == 'm' || f == 'y') {
            // The digit count is an upper limit, so "dd" takes both 5 and 05. Under dd/MM/yy the
            // text 5/3/49 gives day 5, stops at the slash, then month 3 and year 2049.
            const int maxDigits = f == 'y' ? (run >= 3 ? 4 : 2) : 2;
            int digits = 0, value = 0;
            while (pos < text.size() && digits < maxDigits && text.at(pos).isDigit()) {
                value = value * 10 + text.at(pos).digitValue();
                ++pos, ++digits;
            }
            if (digits == 0) return false;
            // The century is added only when the format asks for a short year: 24 under "yy" is
            // 2024, but under "yyyy" it stays year 24.
            if (f == 'd') day = value;
            else if (f == 'm') month = value;
            else year = (maxDigits == 2 && digits <= 2) ? (value < 50 ? 2000 + value : 1900 + value) : value;
            i += run;
        } else {
            // Separators are compared with the format's own characters, so letter case counts here
            // although the run was measured without it.
            for (int k = 0; k < run; ++k, ++pos)
                if (pos >= text.size() || text.at(pos) != format.at(i + k)) return false;
            i += run;
        }
    }
    // Text left over after the format is used up makes the whole date invalid.
    return pos == text.size() && TryEncodeDate(year, month, day, result);
}

// Being noreturn, it lets toParam go on after a failed conversion without an else branch.
[[noreturn]] void invalidValue(const QbeField& field, const QString& value) {
    throw Exception(QStringLiteral("El valor '%1' no es válido para %2").arg(value, field.label));
}

// The value of one typed text as a parameter of the field's type.
ParamValue toParam(const QbeField& field, const QString& typed, const QbeOptions& options, int number) {
    // The caller passes the number of parameters so far plus one, which keeps the names QBE1, QBE2
    // and so on unique within a condition.
    ParamValue param{QStringLiteral("QBE%1").arg(number), field.type, {}};
    // Blanks may matter in a text value, so they are kept there; a value of blanks alone is
    // accepted for a text field but counts as missing for a number or a date.
    const QString text = isTextType(field.type) ? typed : Trim(typed);
    if (text.isEmpty())
        throw Exception(QStringLiteral("Falta el valor para %1").arg(field.label));
    if (isTextType(field.type)) {
        // This is the value's half of ignoring letter case; the builder wraps the column in UPPER
        // under the same two conditions.
        param.value = Variant(options.upperCase ? text.toUpper() : text);
    } else if (isIntegerType(field.type)) {
        bool ok = false;
        // The whole text must be a decimal number that fits 64 bits; "12a" or an overflow fails.
        // The range of a narrower field type is not checked, so 300 for an ftByte field is bound
        // as it is.
        const qlonglong v = text.toLongLong(&ok);
        if (!ok) invalidValue(field, typed);
        param.value = Variant::fromInt64(v);
    } else if (isFloatType(field.type)) {
        // A comma or a point as the decimal separator; no thousands separators.
        QString canonical = text;
        // Both "1,5" and "1.5" give 1.5. "1.234,5" becomes "1.234.5" and is refused, while "1.234"
        // is read as a fraction.
        canonical.replace(',', '.');
        bool ok = false;
        // The C locale keeps the result independent of the machine's regional settings.
        const double v = QLocale::c().toDouble(canonical, &ok);
        if (!ok) invalidValue(field, typed);
        param.value = Variant::fromDouble(v);
    } else if (isDateType(field.type)) {
        TDateTime v = 0;
        if (!readDate(text, options.dateFormat, v)) invalidValue(field, typed);
        param.value = Variant::fromDate(v);
    } else if (field.type == TFieldType::ftBoolean) {
        const QString t = text.toLower();
        if (t == "1" || t == "s" || t == "si" || t == "sí" || t == "true") param.value = Variant(true);
        else if (t == "0" || t == "n" || t == "no" || t == "false") param.value = Variant(false);
        else invalidValue(field, typed);
    } else {
        throw Exception(QStringLiteral("No se puede consultar por %1").arg(field.label));
    }
    return param;
}

// "%" and "_" in a LIKE pattern stand for themselves when escaped.
QString escapeLike(QString text) {
    // Backslashes go first; done later, this would double the ones added for "%" and "_". The text
    // 10%_a becomes 10\%\_a.
    text.replace('\\', QStringLiteral("\\\\"));
    text.replace('%', QStringLiteral("\\%"));
    text.replace('_', QStringLiteral("\\_"));
    return text;
}

// Returns a reference into fields, so the list must outlive its use. A name outside the list
// throws, which confines criteria to the fields the caller supplies.
const QbeField& findField(const QVector<QbeField>& fields, const QString& name) {
    for (const QbeField& field : fields)
        if (field.name.compare(Trim(name), Qt::CaseInsensitive) == 0) return field;
    throw Exception(QStringLiteral("El campo '%1' no se puede consultar").arg(name));
}

}  // namespace

const QVector<QbeOperator>& qbeOperators() {
    static const QVector<QbeOperator> all{QbeOperator::Equal,   QbeOperator::NotEqual,   QbeOperator::Less,
                                          QbeOperator::Greater, QbeOperator::Between,    QbeOperator::BeginsWith,
                                          QbeOperator::InList};
    return all;
}

QString qbeOperatorCaption(QbeOperator op) {
    switch (op) {
    case QbeOperator::Equal: return QStringLiteral("igual a");
    case QbeOperator::NotEqual: return QStringLiteral("diferente de");
    case QbeOperator::Less: return QStringLiteral("menor que");
    case QbeOperator::Greater: return QStringLiteral("mayor que");
    case QbeOperator::Between: return QStringLiteral("entre");
    case QbeOperator::BeginsWith: return QStringLiteral("empieza por");
    case QbeOperator::InList: return QStringLiteral("en la lista");
    }
    return {};
}

std::optional<QbeOperator> qbeOperatorFromText(const QString& text) {
    static const QHash<QString, QbeOperator> byText{
        {"=", QbeOperator::Equal},          {"<>", QbeOperator::NotEqual},   {"<", QbeOperator::Less},
        {">", QbeOperator::Greater},        {"between", QbeOperator::Between}, {"begins", QbeOperator::BeginsWith},
        {"in", QbeOperator::InList}};
    // Blanks around the operator and letter case do not matter, so "BETWEEN" is found too.
    const auto it = byText.constFind(Trim(text).toLower());
    if (it == byText.constEnd()) return std::nullopt;
    return *it;
}

namespace {

// A value that its text form would not give back as it is (empty, blanks at an end, a blank
// inside a "between" bound, an opening double quote) is written in double quotes, a quote in
// it doubled.
QString valueText(const QString& value, bool bound) {
    // The text a "b" stays plain as a single value, since its quote is not at the start, but as a
    // bound its blank forces quoting and gives "a ""b""".
    const bool plain = !value.isEmpty() && !value.front().isSpace() && !value.back().isSpace() &&
                       !value.startsWith(u'"') && !(bound && value.contains(QRegularExpression(R"(\s)")));
    if (plain) return value;
    return u'"' + QString(value).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// The quoted value that starts at `at` of text; its end is left in `at`. nullopt when the text
// there is not one.
std::optional<QString> quotedValue(const QString& text, qsizetype& at) {
    if (at >= text.size() || text.at(at) != u'"') return std::nullopt;
    QString value;
    for (qsizetype i = at + 1; i < text.size(); ++i) {
        // Two quotes in a row stand for one and a lone quote ends the value. From "a""b" c the
        // result is a"b, with the position left on the blank.
        if (text.at(i) != u'"') {
            value += text.at(i);
        } else if (i + 1 < text.size() && text.at(i + 1) == u'"') {
            value += u'"';
            ++i;
        } else {
            at = i + 1;
            return value;
        }
    }
    // Without a closing quote the position is left unchanged, so the caller can read the same text
    // as a plain word.
    return std::nullopt;
}

// The whole text as one value: unquoted when it is exactly one quoted value, else as it is.
QString wholeValue(const QString& text) {
    qsizetype at = 0;
    const auto quoted = quotedValue(text, at);
    // A quoted part followed by anything more, as in "a" b, is not unquoted and keeps its quotes.
    return quoted && at == text.size() ? *quoted : text;
}

}  // namespace

QString qbeCriterionText(const QbeCriterion& criterion) {
    // These words must stay in step with the table in qbeOperatorFromText, or a written criterion
    // could not be read back.
    static const QHash<QbeOperator, QString> texts{
        {QbeOperator::Equal, "="},          {QbeOperator::NotEqual, "<>"},   {QbeOperator::Less, "<"},
        {QbeOperator::Greater, ">"},        {QbeOperator::Between, "between"}, {QbeOperator::BeginsWith, "begins"},
        {QbeOperator::InList, "in"}};
    const bool between = criterion.op == QbeOperator::Between;
    // A list is comma text, which has its quotes of its own: written as it is.
    const QString value = criterion.op == QbeOperator::InList ? criterion.value : valueText(criterion.value, between);
    QString text = criterion.field + u' ' + texts.value(criterion.op) + u' ' + value;
    if (between) text += u' ' + valueText(criterion.valueTo, true);
    return text;
}

std::optional<QbeCriterion> qbeCriterionFromText(const QString& text, QString& error) {
    // Field and operator are words without blanks, and blanks around the value are dropped, which
    // is why valueText quotes values that begin or end with one. "cod=5" does not match, because
    // the three parts must be separated by blanks.
    static const QRegularExpression form(R"(^\s*(\S+)\s+(\S+)\s+(.*?)\s*$)");
    const auto match = form.match(text);
    const auto op = match.hasMatch() ? qbeOperatorFromText(match.captured(2)) : std::nullopt;
    if (!op || match.captured(3).isEmpty()) {
        error = QString("filter \"%1\" is not of the form \"FIELD OP VALUE\"").arg(text);
        return std::nullopt;
    }
    const QString rest = match.captured(3);
    // A list keeps its quotes because ParseCommaText interprets them later, in the builder. For
    // "between" the value set here is replaced by the first bound below.
    QbeCriterion criterion{match.captured(1), *op, *op == QbeOperator::InList ? rest : wholeValue(rest), {}};
    if (*op == QbeOperator::Between) {
        // Two bounds, each a word or a quoted value, one or more blanks between them.
        QStringList bounds;
        // Reading goes on until a third bound is found, so that too many values are noticed and
        // not silently dropped.
        for (qsizetype at = 0; at < rest.size() && bounds.size() <= 2;) {
            if (rest.at(at).isSpace()) {
                ++at;
                continue;
            }
            qsizetype end = at;
            // A quoted bound must be followed by a blank or the end; otherwise, as in "a"b, the
            // text is read as a plain word up to the next blank. The text "a b" c gives the bounds
            // a b and c.
            if (const auto quoted = quotedValue(rest, end); quoted && (end == rest.size() || rest.at(end).isSpace())) {
                bounds << *quoted;
                at = end;
                continue;
            }
            end = std::find_if(rest.begin() + at, rest.end(), [](QChar c) { return c.isSpace(); }) - rest.begin();
            bounds << rest.mid(at, end - at);
            at = end;
        }
        if (bounds.size() != 2) {
            error = QString("filter \"%1\": between takes two values").arg(text);
            return std::nullopt;
        }
        criterion.value = bounds[0];
        criterion.valueTo = bounds[1];
    }
    return criterion;
}

// Joins the criteria with AND in the order given. With upperCase set, a numeric sueldo greater
// than 100 and a text nombre beginning with An give " WHERE sueldo > :QBE1 AND UPPER(nombre) LIKE
// :QBE2 ESCAPE '\'", with the values 100 and AN%. Without criteria the text is empty and the base
// query runs unchanged.
QbeCondition buildQbeCondition(const QVector<QbeField>& fields, const QVector<QbeCriterion>& criteria,
                               const QbeOptions& options) {
    QbeCondition result;
    QStringList parts;
    // Adds the converted value to the parameters and returns its marker for the SQL text, so
    // markers and values cannot get out of step.
    auto bind = [&](const QbeField& field, const QString& typed) {
        result.params.append(toParam(field, typed, options, result.params.size() + 1));
        return QLatin1Char(':') + result.params.last().name;
    };
    for (const QbeCriterion& c : criteria) {
        const QbeField& field = findField(fields, c.field);
        // The column is the one part taken into the SQL as text, so an expression or a quoted name
        // is refused here.
        if (!columnPattern().match(field.column).hasMatch())
            throw Exception(QStringLiteral("No se puede consultar por %1").arg(field.label));
        const bool upper = options.upperCase && isTextType(field.type);
        const QString column = upper ? QStringLiteral("UPPER(%1)").arg(field.column) : field.column;
        switch (c.op) {
        case QbeOperator::Equal: parts << column + " = " + bind(field, c.value); break;
        case QbeOperator::NotEqual: parts << column + " <> " + bind(field, c.value); break;
        case QbeOperator::Less: parts << column + " < " + bind(field, c.value); break;
        case QbeOperator::Greater: parts << column + " > " + bind(field, c.value); break;
        case QbeOperator::Between: {
            // Bound in a statement of its own because C++ does not fix the order in which the
            // operands of + are evaluated; this way the lower bound gets the lower number.
            const QString from = bind(field, c.value);
            parts << column + " BETWEEN " + from + " AND " + bind(field, c.valueTo);
            break;
        }
        case QbeOperator::BeginsWith:
            if (!isTextType(field.type))
                throw Exception(QStringLiteral("\"empieza por\" solo se aplica a campos de texto (%1)").arg(field.label));
            // The user's text is escaped before the wildcard is added, so only the final "%" acts
            // as one. The ESCAPE clause tells the server that the backslash is the escape
            // character.
            parts << column + " LIKE " + bind(field, escapeLike(c.value) + '%') + " ESCAPE '\\'";
            break;
        case QbeOperator::InList: {
            // Each item gets its own parameter and type check: the list 10,20 becomes IN (:QBE1,
            // :QBE2). An empty list is refused, as "IN ()" is not valid SQL.
            const QStringList items = ParseCommaText(c.value);
            if (items.isEmpty()) throw Exception(QStringLiteral("Falta el valor para %1").arg(field.label));
            QStringList names;
            for (const QString& item : items) names << bind(field, item);
            parts << column + " IN (" + names.join(", ") + ')';
            break;
        }
        }
    }
    // The leading blank matters, because Qquery appends this text directly to the base query.
    if (!parts.isEmpty())
        result.text = (options.baseHasWhere ? QStringLiteral(" AND ") : QStringLiteral(" WHERE ")) + parts.join(" AND ");
    return result;
}

// Maps each result name, in lower case, to the column behind it. "select e.cod_empl codigo,
// nombre, count(*) n from t" gives codigo as e.cod_empl and nombre as itself; count(*) is no plain
// column and gets no entry. "select *" gives an empty map, which queriedFields takes as no
// restriction.
QHash<QString, QString> selectListColumns(const QString& sql) {
    QHash<QString, QString> columns;
    static const QRegularExpression selectWord(QStringLiteral("\\bselect\\b"),
                                               QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch select = selectWord.match(sql);
    if (!select.hasMatch()) return columns;

    // Split the list at commas outside parentheses and quotes, up to the first FROM outside them.
    QStringList items;
    QString current;
    // Depth and quote state keep a comma inside a call, as in coalesce(a, b), or inside a literal
    // from splitting an item.
    int depth = 0;
    QChar quote;
    for (int i = select.capturedEnd(); i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        if (!quote.isNull()) {
            // A doubled quote inside a literal closes it and reopens it at the next character, so
            // it needs no case of its own.
            if (c == quote) quote = QChar();
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (depth == 0 && c == ',') {
            items << current;
            current.clear();
            continue;
        } else if (depth == 0 && sql.mid(i, 4).compare("from", Qt::CaseInsensitive) == 0 &&
                   (i == 0 || !(sql.at(i - 1).isLetterOrNumber() || sql.at(i - 1) == '_')) &&
                   (i + 4 >= sql.size() || !(sql.at(i + 4).isLetterOrNumber() || sql.at(i + 4) == '_'))) {
            // Only a whole word ends the list; columns such as from_date or valid_from are passed
            // over by the checks on the neighbouring characters.
            break;
        }
        current += c;
    }
    // The last item has no comma after it, so it is added here.
    items << current;

    static const QRegularExpression item(
        QStringLiteral("^(?:distinct\\s+)?([A-Za-z_][A-Za-z0-9_]*(?:\\.[A-Za-z_][A-Za-z0-9_]*)?)"
                       "(?:\\s+(?:as\\s+)?([A-Za-z_][A-Za-z0-9_]*))?$"),
        QRegularExpression::CaseInsensitiveOption);
    for (const QString& raw : items) {
        // Line breaks and repeated blanks become single blanks first, so an item spread over lines
        // still matches.
        const QRegularExpressionMatch m = item.match(raw.simplified());
        if (!m.hasMatch()) continue;
        const QString column = m.captured(1);
        // Without an alias the result name is the part after the qualifier: e.nombre is known as
        // nombre.
        const QString name = m.captured(2).isEmpty() ? column.section('.', -1) : m.captured(2);
        // If two items share a result name, the later one replaces the earlier. The key is in
        // lower case because queriedFields looks names up that way.
        columns.insert(name.toLower(), column);
    }
    return columns;
}
