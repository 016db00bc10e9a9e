// quorix-host's command line: the interactive and batch forms, their defaults, the refusal of a
// password on the command line, and the batch filters "FIELD OP VALUE".
#include "host/shell/BatchReport.h"
#include "host/shell/HostOptions.h"

#include <gtest/gtest.h>

namespace {

// Puts the program name in front, as in a real argument list, and fixes the folder to
// /opt/quorix/bin so that expected default paths can be written out in full. A refused line gives
// an empty optional and its reason in `error`.
std::optional<HostOptions> parse(const QStringList& args, QString& error) {
    return parseHostOptions(QStringList{"quorix-host"} + args, "/opt/quorix/bin", error);
}

}  // namespace

TEST(HostOptions, InteractiveDefaultsComeFromTheProgramsPlace) {
    QString error;
    const auto o = parse({}, error);
    ASSERT_TRUE(o) << error.toStdString();
    EXPECT_FALSE(o->batch);
    EXPECT_EQ(o->protocol, "embedded");
    // The demo database and the module are looked for beside the program's folder, not in it:
    // /opt/quorix/bin leads to /opt/quorix/demo and /opt/quorix/lib.
    EXPECT_EQ(o->server, "/opt/quorix/demo/quorix-demo.sqlite");
    EXPECT_EQ(o->modulePath, "/opt/quorix/lib/libRErAZeVa.so");
    EXPECT_EQ(o->company, "1");
    // The date is only required to be filled in; no fixed value is expected.
    EXPECT_FALSE(o->clientDate.isEmpty());
}

TEST(HostOptions, ServerChoosesTheRemoteProtocol) {
    struct Case {
        const char* given;
        const char* protocol;
        const char* server;
    };
    // The scheme moves from the address into the protocol, and host and port stay as given.
    // Without a scheme the protocol is http whatever the port: "app.example:8443" does not become
    // https.
    const Case cases[] = {
        {"app.example:8443", "http", "app.example:8443"},
        {"http://app.example:80", "http", "app.example:80"},
        {"https://app.example:8443", "https", "app.example:8443"},
    };
    for (const Case& c : cases) {
        // Names the row in any failure message. ASSERT_TRUE leaves the whole test, so a refused
        // row also ends the loop.
        SCOPED_TRACE(c.given);
        QString error;
        const auto o = parse({"--server", c.given}, error);
        ASSERT_TRUE(o) << error.toStdString();
        EXPECT_EQ(o->protocol, c.protocol);
        EXPECT_EQ(o->server, c.server);
    }
}

TEST(HostOptions, BatchReportTakesPeriodCodesFiltersAndPdf) {
    QString error;
    const auto o = parse({"report", "--company", "2", "--month", "6", "--year", "2024", "--prototype", "1",
                          "--provision", "3", "--filter", "cod_ccos = 1", "--filter", "nom_empl begins AN",
                          "--pdf", "/tmp/r.pdf", "--xlsx", "/tmp/r.xlsx", "--database", "/tmp/x.sqlite"},
                         error);
    ASSERT_TRUE(o) << error.toStdString();
    EXPECT_TRUE(o->batch);
    EXPECT_EQ(o->company, "2");
    EXPECT_EQ(o->month, "6");
    EXPECT_EQ(o->year, "2024");
    EXPECT_EQ(o->prototype, "1");
    EXPECT_EQ(o->provision, "3");
    // A repeated --filter adds to the list in command-line order. Each text is kept whole here;
    // parseBatchFilter is what splits it.
    EXPECT_EQ(o->filters, QStringList({"cod_ccos = 1", "nom_empl begins AN"}));
    EXPECT_EQ(o->pdf, "/tmp/r.pdf");
    EXPECT_EQ(o->xlsx, "/tmp/r.xlsx");
    EXPECT_EQ(o->csv, "");
    // --database fills the same field as --server, which is why the two cannot be given together.
    EXPECT_EQ(o->server, "/tmp/x.sqlite");
    // One output file is enough for a report, and the ones not asked for stay empty.
    const auto csvAlone = parse({"report", "--month", "6", "--year", "2024", "--csv", "/tmp/r.csv"}, error);
    ASSERT_TRUE(csvAlone) << error.toStdString();
    EXPECT_EQ(csvAlone->csv, "/tmp/r.csv");
    EXPECT_EQ(csvAlone->pdf, "");
}

TEST(HostOptions, HelpAndVersionWinOverTheRestOfTheLine) {
    struct Case {
        QStringList args;
        HostOptions::Action action;
    };
    // --color is refused when it stands without --help, yet here the line is accepted as Help. The
    // last row is the exception: --help right after --extra does not ask for help, and the action
    // stays Run.
    const Case cases[] = {
        {{"--help"}, HostOptions::Action::Help},
        {{"report", "-h"}, HostOptions::Action::Help},
        {{"--color", "red", "--help"}, HostOptions::Action::Help},
        {{"report", "--version"}, HostOptions::Action::Version},
        {{"--extra", "--help"}, HostOptions::Action::Run},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QString error;
        const auto o = parse(c.args, error);
        ASSERT_TRUE(o) << error.toStdString();
        EXPECT_EQ(o->action, c.action);
    }
}

TEST(HostOptions, UsageErrorsNameTheirCause) {
    struct Case {
        const char* name;
        QStringList args;
        const char* message;
    };
    // The accepted options depend on whether "report" is the first argument: --pdf is unknown
    // without it, and --screenshot is unknown with it. "report" after another option counts as a
    // stray argument.
    const Case cases[] = {
        {"password on the command line", {"--password", "secreto"}, "password is not taken from the command line"},
        {"password in batch too", {"report", "--password", "secreto"}, "password is not taken from the command line"},
        {"unknown option", {"--color", "red"}, "unknown option: --color"},
        {"value missing", {"--company"}, "option --company needs a value"},
        {"report option outside report", {"--pdf", "x.pdf"}, "unknown option: --pdf"},
        {"screenshot in batch", {"report", "--screenshot", "x.png"}, "unknown option: --screenshot"},
        {"subcommand not first", {"--database", "x", "report"}, "unexpected argument: report"},
        {"both server and database", {"--server", "h:1", "--database", "x"}, "either --server or --database"},
        {"report without month", {"report", "--year", "2024", "--pdf", "x.pdf"}, "report needs --month"},
        {"report without a file", {"report", "--month", "1", "--year", "2024"},
         "report needs --pdf, --xlsx, --csv, --trace or --save"},
        {"verify with the run's parameters", {"report", "--verify", "r.qxp", "--month", "1"},
         "--verify repeats the saved report's run: --month does not go with it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(parse(c.args, error));
        // Only a part of the message is compared, so the full text may say more around it.
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.message))) << error.toStdString();
        // The error text must not repeat a password typed on the command line, since it may end up
        // on a screen or in a log.
        EXPECT_FALSE(error.contains("secreto"));
    }
}

TEST(HostOptions, BatchFiltersReadFieldOperatorAndValue) {
    struct Case {
        const char* text;
        const char* field;
        QbeOperator op;
        const char* value;
        const char* valueTo;
    };
    // Outer spaces are dropped and the operator word may be in capitals. What follows the operator
    // is one value, inner spaces included, so "ANA MARIA" stays whole. Only between fills valueTo:
    // "1000 2000" becomes 1000 and 2000, while the list "1,2,3" is left unsplit in value.
    const Case cases[] = {
        {"cod_ccos = 1", "cod_ccos", QbeOperator::Equal, "1", ""},
        {"nom_empl <> ANA MARIA", "nom_empl", QbeOperator::NotEqual, "ANA MARIA", ""},
        {"  sue_basi > 1000000  ", "sue_basi", QbeOperator::Greater, "1000000", ""},
        {"sue_basi between 1000 2000", "sue_basi", QbeOperator::Between, "1000", "2000"},
        {"nom_empl BEGINS O'NEIL", "nom_empl", QbeOperator::BeginsWith, "O'NEIL", ""},
        {"cod_ccos in 1,2,3", "cod_ccos", QbeOperator::InList, "1,2,3", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QString error;
        const auto criterion = parseBatchFilter(c.text, error);
        ASSERT_TRUE(criterion) << error.toStdString();
        EXPECT_EQ(criterion->field, c.field);
        EXPECT_EQ(criterion->op, c.op);
        EXPECT_EQ(criterion->value, c.value);
        EXPECT_EQ(criterion->valueTo, c.valueTo);
    }
}

TEST(HostOptions, MalformedBatchFiltersAreRefused) {
    // Covers empty text, a missing operator, a missing value and an operator that is not known.
    // between takes exactly two values, so both one and three are refused.
    for (const char* text : {"", "cod_ccos", "cod_ccos =", "cod_ccos like 1", "sue_basi between 1000",
                             "sue_basi between 1 2 3"}) {
        SCOPED_TRACE(text);
        QString error;
        EXPECT_FALSE(parseBatchFilter(text, error));
        EXPECT_TRUE(error.contains("filter")) << error.toStdString();
    }
}
