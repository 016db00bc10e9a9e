// Free query texts that take long to parse, plan or run, on SQLite and PostgreSQL: each is
// answered within its time limit and a second (refused in words, or cancelled with Timeout),
// parsing and planning included; the reader connection answers the next query right after.
// The limit is 2 s here; the texts are at most the 1 MiB a text may have, and one just over it
// is refused without being read.
#include "tests/server/ServerFixture.h"

#include "platform/data/wire/WireJson.h"
#include "server/LocalAppServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kTimeLimit = 2s;

QString repeated(const QString& head, const QString& term, const QString& separator, int count, const QString& tail)
{
    QString text = head;
    text.reserve(head.size() + count * (term.size() + separator.size()) + tail.size());
    for (int i = 0; i < count; ++i) {
        if (i) text += separator;
        text += term.contains(QLatin1String("%1")) ? term.arg(i) : term;
    }
    return text + tail;
}

struct Pathological {
    const char* name;
    QString text;
};

std::vector<Pathological> pathologicalTexts()
{
    return {
        {"200,000 terms of OR", repeated("select count(*) from (select 1 = 1 as a) s where ", "a", " or ", 200000, "")},
        {"200,000 values in an IN list", repeated("select count(*) from nm_contr where cod_empl in (", "1", ",", 200000, ")")},
        {"200,000 terms past 1 MiB", repeated("select count(*) from nm_contr where ", "cod_empr = 1", " or ", 200000, "")},
        {"40,000 branches of CASE",
         repeated("select case cod_empl ", "when %1 then 1", " ", 40000, " end as c from nm_contr")},
        {"40,000 branches of CASE over many rows",
         repeated("select sum(case cod_conc ", "when %1 then %1", " ", 40000, " end) as c from nm_baspr a, nm_contr b")},
        {"nesting 100,000 deep", repeated("select ", "(", "", 100000, "1") + QString(100000, QLatin1Char(')'))},
        {"a recursive CTE without end",
         "select count(*) as n from (with recursive r(n) as (select 1 union all select n + 1 from r) select n from r) s"},
        {"a cross join bomb", "select count(*) as n from nm_baspr a, nm_baspr b, nm_baspr c, nm_baspr d"},
    };
}

class FreeQueryBoundsTest : public ServerTest {};

TEST_P(FreeQueryBoundsTest, PathologicalTextsAreAnsweredWithinTheLimitAndASecond)
{
    LocalServerOptions options;
    options.freeQueries.timeLimit = kTimeLimit;
    LocalAppServer server(database().target(), options);
    const QString check = QStringLiteral("select count(*) as n from nm_contr");
    const int contracts = server.getRecords(who(), "DtsPNmContr", check, {}).rows.value(0).value(0).toInt32();
    for (const Pathological& p : pathologicalTexts()) {
        SCOPED_TRACE(p.name);
        const auto started = Clock::now();
        QString last;
        try {
            server.getRecords(who(), "DtsPNmContr", p.text, {});
        } catch (const AppServerError& e) {
            last = e.Message;
            EXPECT_TRUE(e.kind == AppServerErrorKind::BadRequest || e.kind == AppServerErrorKind::Timeout)
                << wire::errorKindName(e.kind).toStdString() << ": " << e.Message.left(200).toStdString();
        }
        const auto took = Clock::now() - started;
        EXPECT_LT(took, kTimeLimit + 1s) << last.left(200).toStdString();
        EXPECT_EQ(server.getRecords(who(), "DtsPNmContr", check, {}).rows.value(0).value(0).toInt32(), contracts);
    }
}

INSTANTIATE_TEST_SUITE_P(, FreeQueryBoundsTest, embeddedServerCases(), serverCaseName);

}  // namespace
