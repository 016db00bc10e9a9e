// The scanner in front of the database: named parameters become positional marks outside
// literals and comments ("?", or "$n" for PostgreSQL), and free text is held to one SELECT
// statement that names no catalogue.
#include "server/SqlText.h"

#include "platform/data/wire/AppServer.h"

#include <gtest/gtest.h>

namespace {

TEST(SqlTextTest, NamedParametersOutsideLiteralsAndComments)
{
    struct Case {
        const char* text;
        const char* sql;
        QStringList names;
    };
    const Case cases[] = {
        {"select 1 from t where a = :A and b >= :fec_b", "select 1 from t where a = ? and b >= ?", {"A", "fec_b"}},
        {"select ':no' from t where x = :X", "select ':no' from t where x = ?", {"X"}},
        {"select \":no\" -- :no\nfrom t /* :no */ where y = :Y", "select \":no\" -- :no\nfrom t /* :no */ where y = ?", {"Y"}},
        {"select a::int from t where a = :A or b = :A", "select a::int from t where a = ? or b = ?", {"A", "A"}},
        {"select '10:30' from t", "select '10:30' from t", {}},
    };
    for (const Case& c : cases) {
        const ParsedSql parsed = parseNamedParams(QString::fromUtf8(c.text));
        EXPECT_EQ(parsed.sql, QString::fromUtf8(c.sql)) << c.text;
        EXPECT_EQ(parsed.paramNames, c.names) << c.text;
    }
}

TEST(SqlTextTest, FreeTextIsOneSelect)
{
    EXPECT_EQ(parseFreeSelect("select 1 from t;  -- fin\n").sql, QStringLiteral("select 1 from t"));
    EXPECT_EQ(parseFreeSelect("\r\n  SELECT ';' from t").sql, QStringLiteral("\r\n  SELECT ';' from t"));
    for (const char* text : {"", "  -- nada", "update t set a = 1", "select 1; select 2", "select 1;;", "select 1; x",
                             "(select 1)", "select $$a$$", "select E'\\'' ; delete from t; --'", "select `a'` ; delete from t; --'"}) {
        EXPECT_THROW(parseFreeSelect(QString::fromUtf8(text)), AppServerError) << text;
    }
    // Parentheses balance outside literals and comments, so the text cannot close a query the
    // server wraps it in; inside them any parenthesis goes.
    for (const char* text : {"select a) as q union all select * from (select 1", "select (1", "select 1)", "select (1))(",
                             "select 1 /* ( */ )"}) {
        EXPECT_THROW(parseFreeSelect(QString::fromUtf8(text)), AppServerError) << text;
    }
    for (const char* text : {"select (1) from t where a in (select b from u)", "select ')' from t -- (\n", "select \"(\" from t /* ) */"})
        EXPECT_NO_THROW(parseFreeSelect(QString::fromUtf8(text))) << text;
    // A carriage return ends a line comment, as it does on PostgreSQL; the catalogue and the
    // system's own functions are refused by name in any case.
    for (const char* text : {"select 1 --\r; delete from t", "select * from PG_ROLES", "select pg_sleep(1)",
                             "select * from information_schema.tables", "select * from sqlite_master"}) {
        EXPECT_THROW(parseFreeSelect(QString::fromUtf8(text)), AppServerError) << text;
    }
}

TEST(SqlTextTest, NumberedMarksForPostgreSQL)
{
    const ParsedSql parsed = parseFreeSelect("select a from t where a = :A and b = ':B' and c = :A;");
    EXPECT_EQ(parsed.numbered, QStringLiteral("select a from t where a = $1 and b = ':B' and c = $2"));
    EXPECT_EQ(parsed.paramNames, (QStringList{"A", "A"}));
}

}  // namespace
