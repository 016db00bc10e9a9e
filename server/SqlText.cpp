// A small scanner over SQL text: literals ('...', E'...'), quoted identifiers ("...", `...`), line comments
// (-- ...) and block comments (/* ... */) are skipped as units, so marks inside them are left
// alone. Block comments end at the first "*/", which is never later than where either backend
// ends them, so a statement separator this scanner misses is one both backends also ignore.
#include "server/SqlText.h"

#include "platform/data/wire/AppServer.h"

namespace {

bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

// The catalogue and the databases' own functions: pg_..., sqlite_..., information_schema.
bool isSystemName(QStringView name)
{
    return name.startsWith(QLatin1String("pg_"), Qt::CaseInsensitive) || name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive) ||
           name.compare(QLatin1String("information_schema"), Qt::CaseInsensitive) == 0;
}

struct Scan {
    ParsedSql parsed;
    int statementEnds = 0;      // ";" outside literals and comments
    int firstEndAt = -1;        // position of the first such ";" in parsed.sql
    bool textAfterEnd = false;  // a token after the first ";"
    bool dollar = false;        // a "$" outside literals: PostgreSQL's dollar quoting or $n marks
    int firstEndInNumbered = -1;
    QString firstWord;
    QString systemName;         // the first name of the catalogue or a system function
    int depth = 0;              // parentheses open outside literals and comments
    bool unbalanced = false;    // a ")" without its "(" somewhere, or a "(" left open
};

Scan scan(const QString& text)
{
    Scan s;
    QString& out = s.parsed.sql;
    out.reserve(text.size());
    const int n = int(text.size());
    int i = 0;
    auto token = [&](int from, int to) {
        if (s.statementEnds > 0) s.textAfterEnd = true;
        if (s.firstWord.isEmpty() && s.statementEnds == 0) {
            int j = from;
            while (j < to && text[j].isLetter()) ++j;
            s.firstWord = j > from ? text.mid(from, j - from) : text.mid(from, 1);
        }
    };
    while (i < n) {
        const QChar c = text[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            // E'...' (PostgreSQL) lets a backslash escape the next character, the quote included.
            const bool escapes = c == QLatin1Char('\'') && i > 0 && text[i - 1].toUpper() == QLatin1Char('E') &&
                                 (i == 1 || !isNameChar(text[i - 2]));
            int j = i + 1;
            while (j < n) {
                if (escapes && text[j] == QLatin1Char('\\')) { j += 2; continue; }
                if (text[j] == c) {
                    if (j + 1 < n && text[j + 1] == c) { j += 2; continue; }
                    break;
                }
                ++j;
            }
            j = std::min(j + 1, n);
            token(i, j);
            out += QStringView(text).mid(i, j - i);
            s.parsed.numbered += QStringView(text).mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('-') && i + 1 < n && text[i + 1] == QLatin1Char('-')) {
            int j = i;
            while (j < n && text[j] != QLatin1Char('\n') && text[j] != QLatin1Char('\r')) ++j;
            out += QStringView(text).mid(i, j - i);
            s.parsed.numbered += QStringView(text).mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('/') && i + 1 < n && text[i + 1] == QLatin1Char('*')) {
            int j = int(text.indexOf(QLatin1String("*/"), i + 2));
            j = j < 0 ? n : j + 2;
            out += QStringView(text).mid(i, j - i);
            s.parsed.numbered += QStringView(text).mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char(':') && i + 1 < n && isNameChar(text[i + 1]) &&
                   (i == 0 || text[i - 1] != QLatin1Char(':'))) {
            int j = i + 1;
            while (j < n && isNameChar(text[j])) ++j;
            token(i, j);
            s.parsed.paramNames.append(text.mid(i + 1, j - i - 1));
            out += QLatin1Char('?');
            s.parsed.numbered += QLatin1Char('$') + QString::number(s.parsed.paramNames.size());
            i = j;
        } else if (c == QLatin1Char(';')) {
            if (s.statementEnds++ == 0) {
                s.firstEndAt = int(out.size());
                s.firstEndInNumbered = int(s.parsed.numbered.size());
            }
            out += c;
            s.parsed.numbered += c;
            ++i;
        } else if (c == QLatin1Char('$')) {
            s.dollar = true;
            token(i, i + 1);
            out += c;
            s.parsed.numbered += c;
            ++i;
        } else if (c.isSpace()) {
            out += c;
            s.parsed.numbered += c;
            ++i;
        } else {
            int j = i + 1;
            if (isNameChar(c))
                while (j < n && isNameChar(text[j])) ++j;
            if (c == QLatin1Char('(')) ++s.depth;
            if (c == QLatin1Char(')') && --s.depth < 0) s.unbalanced = true;
            token(i, j);
            const QStringView name = QStringView(text).mid(i, j - i);
            if (s.systemName.isEmpty() && isNameChar(c) && isSystemName(name)) s.systemName = name.toString();
            out += name;
            s.parsed.numbered += name;
            i = j;
        }
    }
    if (s.depth != 0) s.unbalanced = true;
    return s;
}

[[noreturn]] void refuse(const QString& why)
{
    throw AppServerError(AppServerErrorKind::BadRequest, QStringLiteral("Consulta rechazada: %1").arg(why));
}

}  // namespace

ParsedSql parseNamedParams(const QString& text)
{
    return scan(text).parsed;
}

ParsedSql parseFreeSelect(const QString& text)
{
    Scan s = scan(text);
    if (s.firstWord.isEmpty()) refuse(QStringLiteral("el texto de la consulta está vacío"));
    if (s.firstWord.compare(QLatin1String("select"), Qt::CaseInsensitive) != 0)
        refuse(QStringLiteral("solo se admite una sentencia SELECT, no \"%1\"").arg(s.firstWord.left(20)));
    if (s.statementEnds > 1 || s.textAfterEnd) refuse(QStringLiteral("solo se admite una sentencia por consulta"));
    if (s.dollar) refuse(QStringLiteral("el carácter $ solo se admite dentro de textos entre comillas"));
    // The server may wrap the statement in a query of its own: a parenthesis it does not
    // close, or one it closes too soon, would reach outside that query.
    if (s.unbalanced) refuse(QStringLiteral("los paréntesis no están equilibrados"));
    if (!s.systemName.isEmpty())
        refuse(QStringLiteral("solo se leen las tablas de la nómina; %1 es del catálogo o del sistema").arg(s.systemName.left(40)));
    // Drop the trailing ";" and what follows it (blanks and comments only): prepared
    // statements on PostgreSQL take none.
    if (s.statementEnds == 1) {
        s.parsed.sql.truncate(s.firstEndAt);
        s.parsed.numbered.truncate(s.firstEndInNumbered);
    }
    return s.parsed;
}
