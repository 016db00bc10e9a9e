// Parsing of quorix-host's command line into HostOptions with QCommandLineParser, with the
// defaults that come from the environment (QX_USER) and from the program's location (demo
// database, module library). One table lists every option; both the parser and the usage text
// are built from it.
#include "host/shell/HostOptions.h"

#include <QCommandLineParser>
#include <QDate>
#include <QDir>
#include <QProcessEnvironment>

#include <algorithm>
#include <vector>

namespace {

// Which form of the command line takes an option.
enum class Scope { Both, Interactive, Report };

// One row of the command line. The parser, the usage text and the copy into HostOptions all walk
// these rows, so a plain text option needs only a row with its slot.
struct OptionSpec {
    const char* name;
    const char* valueName;    // nullptr: a switch
    const char* description;  // '\n' continues on the next line of the usage text
    Scope scope;
    // Left null for options that parseHostOptions treats itself: server (sets the protocol too),
    // filter (repeatable), and the switches help and version.
    QString HostOptions::*slot = nullptr;  // where a plain value goes; nullptr: handled apart
};

// Row order is the order of the usage text. The function-local static is built on first call, and
// the returned reference stays valid for the rest of the run.
const std::vector<OptionSpec>& optionTable() {
    static const std::vector<OptionSpec> table = {
        {"database", "PATH", "SQLite file of the embedded server (default: the demo database)", Scope::Both,
         &HostOptions::server},
        {"server", "HOST:PORT", "use a remote server over HTTP (https://HOST:PORT for TLS)", Scope::Both},
        {"alias", "NAME", "database alias handed to the module (default: quorix)", Scope::Both, &HostOptions::alias},
        {"user", "NAME",
         "user (default: $QX_USER, else demo); the password comes from\n"
         "$QX_PASSWORD or a prompt, never from the command line",
         Scope::Both, &HostOptions::user},
        {"company", "N", "company code (default: 1)", Scope::Both, &HostOptions::company},
        {"extra", "TEXT", "extra parameters handed to the module", Scope::Both, &HostOptions::extra},
        {"client-version", "TEXT", "client version (default: 1.0)", Scope::Both, &HostOptions::clientVersion},
        {"client-date", "TEXT", "client date (default: today, yyyy-MM-dd)", Scope::Both,
         &HostOptions::clientDate},
        {"module", "PATH", "the module library (default: ../lib/libRErAZeVa.so)", Scope::Both,
         &HostOptions::modulePath},
        {"screenshot", "FILE", "interactive: save the window as PNG once shown, then quit", Scope::Interactive,
         &HostOptions::screenshot},
        {"month", "M", "report: month of the liquidation, 1 to 12", Scope::Report, &HostOptions::month},
        {"year", "Y", "report: year of the liquidation", Scope::Report, &HostOptions::year},
        {"prototype", "P", "report: code of the prototype of base concepts", Scope::Report,
         &HostOptions::prototype},
        {"provision", "V", "report: code of the provision or parafiscal contribution", Scope::Report,
         &HostOptions::provision},
        {"filter", "FIELD OP VALUE", "report: one more criterion on the contracts (repeatable)", Scope::Report},
        {"pdf", "FILE", "report: the PDF file to write", Scope::Report, &HostOptions::pdf},
        {"xlsx", "FILE", "report: the Excel workbook to write (one row per contract)", Scope::Report,
         &HostOptions::xlsx},
        {"csv", "FILE", "report: the CSV file to write (UTF-8, regional separators)", Scope::Report,
         &HostOptions::csv},
        {"trace", "FILE", "report: the CSV file of the bases behind every printed figure", Scope::Report,
         &HostOptions::trace},
        {"save", "FILE", "report: the prepared report to save (with its stamp, for --verify)", Scope::Report,
         &HostOptions::saved},
        {"verify", "SAVED_FILE",
         "report: read the data of a saved report's run again; exit 0 when\n"
         "unchanged, 3 with the differences on stdout when changed",
         Scope::Report, &HostOptions::verify},
        {"help", nullptr, "print this text and exit (also -h)", Scope::Both},
        {"version", nullptr, "print the program's version and exit", Scope::Both},
    };
    return table;
}

// For a row not marked Both, the two sides must agree: month gives true == batch, so it is taken
// only with report; screenshot gives false == batch, so only without it.
bool inScope(const OptionSpec& spec, bool batch) {
    return spec.scope == Scope::Both || (spec.scope == Scope::Report) == batch;
}

// "--name VALUE" as the usage text shows it.
QString synopsis(const OptionSpec& spec) {
    QString text = QStringLiteral("--") + spec.name;
    if (spec.valueName != nullptr) text += QLatin1Char(' ') + QString::fromLatin1(spec.valueName);
    return text;
}

// "--server host:port" or "--server https://host:port".
void applyServer(HostOptions& o, const QString& value) {
    if (value.startsWith("https://")) {
        o.protocol = "https";
        o.server = value.mid(8);
    } else {
        o.protocol = "http";
        o.server = value.startsWith("http://") ? value.mid(7) : value;
    }
}

// The password option in any spelling the parser would accept.
bool namesPassword(const QString& argument) {
    // Single-dash forms count because the parser is set to read -word as a long option. The "="
    // forms carry the value in the same argument, hence the prefix tests.
    return argument == "--password" || argument == "-password" || argument.startsWith("--password=") ||
           argument.startsWith("-password=");
}

// The message for a line the parser refused: our own wording for an unknown option and for a
// value missing at the end of the line, the parser's otherwise.
QString refusal(const QCommandLineParser& parser, const QStringList& arguments, bool batch) {
    // Comes first because an unknown option may also be the last argument. One-letter names are
    // shown with one dash, so x is reported as -x and foo as --foo.
    if (!parser.unknownOptionNames().isEmpty()) {
        const QString name = parser.unknownOptionNames().constFirst();
        return QString("unknown option: %1%2").arg(name.size() == 1 ? "-" : "--", name);
    }
    // The list cannot be empty here: for an empty one the parser is given a bare program name,
    // which parses without error.
    const QString last = arguments.constLast();
    for (const OptionSpec& spec : optionTable()) {
        const QString name = QString::fromLatin1(spec.name);
        // Only options registered for this form are considered, and both dash spellings match, so
        // a line ending in --month under report gives "option --month needs a value".
        if (spec.valueName != nullptr && inScope(spec, batch) && (last == "--" + name || last == "-" + name))
            return QString("option %1 needs a value").arg(last);
    }
    return parser.errorText();
}

}  // namespace

QString hostUsage() {
    QString text = QStringLiteral(
        "usage: quorix-host [options]\n"
        "       quorix-host report --company N --month M --year Y --prototype P --provision V\n"
        "                          [--filter \"FIELD OP VALUE\"]... [--pdf FILE] [--xlsx FILE] [--csv FILE]\n"
        "                          [--trace FILE] [--save FILE] [options]   (one of the files at least)\n"
        "       quorix-host report --verify SAVED_FILE [connection options]\n"
        "options:\n");
    for (const OptionSpec& spec : optionTable()) {
        // A short synopsis is padded to 24 characters, making the lead 2 + 24 + 1 = 27 wide.
        // leftJustified does not cut a longer one, which is why the indent is measured from the
        // lead instead of fixed.
        const QString lead = QStringLiteral("  ") + synopsis(spec).leftJustified(24) + QLatin1Char(' ');
        const QString indent(lead.size(), QLatin1Char(' '));
        text += lead + QString::fromLatin1(spec.description).replace("\n", "\n" + indent) + QLatin1Char('\n');
    }
    text += QStringLiteral(
        "report filters: OP is one of = <> < > begins in between; between takes two values\n"
        "  (\"sue_basi between 1000000 2000000\"), in takes comma text (\"cod_ccos in 1,2\").\n");
    return text;
}

QString hostVersion() { return QStringLiteral("quorix-host 1.0\n"); }

// The order of steps matters: form of the command, password check, parsing, help and version,
// errors, copying of values, rules of the form, and last the defaults for what is still empty.
std::optional<HostOptions> parseHostOptions(const QStringList& arguments, const QString& programDir,
                                            QString& error) {
    HostOptions o;
    // Decided before the parser exists, because it selects which options get registered. The word
    // report counts only directly after the program name; elsewhere it is an unexpected argument.
    o.batch = arguments.size() > 1 && arguments[1] == "report";
    // Looks at the raw arguments ahead of the parser, so the refusal has its own wording and does
    // not repeat the value typed.
    if (arguments.size() > 1 && std::any_of(arguments.begin() + 1, arguments.end(), namesPassword)) {
        error = "the password is not taken from the command line: set QX_PASSWORD or answer the prompt";
        return std::nullopt;
    }

    QCommandLineParser parser;
    // Without this mode Qt would read -month as the bundled short options m, o, n, t and h.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const OptionSpec& spec : optionTable()) {
        // An option of the other form is left unregistered, so the parser reports it as unknown:
        // --pdf without report, for instance.
        if (!inScope(spec, o.batch)) continue;
        QStringList names{QString::fromLatin1(spec.name)};
        if (names.constFirst() == "help") names.prepend("h");
        parser.addOption(spec.valueName != nullptr
                             ? QCommandLineOption(names, spec.description, QString::fromLatin1(spec.valueName))
                             : QCommandLineOption(names, spec.description));
    }
    // parse only records errors, while process would print them and exit, and it needs an
    // application object. Qt skips the first element as the program name, hence the substitute for
    // an empty list.
    const bool parsed = parser.parse(arguments.isEmpty() ? QStringList{"quorix-host"} : arguments);
    // Tested before the parse result, so --help still answers when the same line holds an unknown
    // option.
    if (parser.isSet("help")) {
        o.action = HostOptions::Action::Help;
        return o;
    }
    if (parser.isSet("version")) {
        o.action = HostOptions::Action::Version;
        return o;
    }
    if (!parsed) {
        error = refusal(parser, arguments, o.batch);
        return std::nullopt;
    }
    QStringList positional = parser.positionalArguments();
    // In the batch form the first positional argument is the word report itself, since it stands
    // right after the program name.
    if (o.batch) positional.removeFirst();
    if (!positional.isEmpty()) {
        error = QString("unexpected argument: %1").arg(positional.constFirst());
        return std::nullopt;
    }
    // Counts occurrences, not just the two names, so --database given twice also totals 2 and is
    // refused. Both options end in the server field.
    if (parser.values("server").size() + parser.values("database").size() > 1) {
        error = "give either --server or --database, not both";
        return std::nullopt;
    }

    // The isSet test keeps the initial values of HostOptions, such as company 1, for options not
    // given. When an option is repeated, value returns the last one.
    for (const OptionSpec& spec : optionTable())
        if (spec.slot != nullptr && inScope(spec, o.batch) && parser.isSet(spec.name))
            o.*(spec.slot) = parser.value(spec.name);
    if (parser.isSet("server")) applyServer(o, parser.value("server"));
    if (o.batch && parser.isSet("verify")) {
        // The run to repeat is the saved report's: nothing else may say otherwise.
        for (const char* name : {"company", "month", "year", "prototype", "provision", "filter", "pdf", "xlsx", "csv",
                                 "trace", "save"}) {
            // Asks the parser and not the HostOptions fields, because company holds its default of
            // 1 even when the user typed nothing.
            if (parser.isSet(name)) {
                error = QString("--verify repeats the saved report's run: --%1 does not go with it").arg(name);
                return std::nullopt;
            }
        }
    } else if (o.batch) {
        o.filters = parser.values("filter");
        // Tests the values, so an option given with empty text is refused like one left out. Only
        // presence is checked here, not whether the text is a number in range.
        const std::pair<const char*, QString> required[] = {{"--month", o.month}, {"--year", o.year}};
        for (const auto& [name, value] : required) {
            if (value.isEmpty()) {
                error = QString("report needs %1").arg(name);
                return std::nullopt;
            }
        }
        if (o.pdf.isEmpty() && o.xlsx.isEmpty() && o.csv.isEmpty() && o.trace.isEmpty() && o.saved.isEmpty()) {
            error = "report needs --pdf, --xlsx, --csv, --trace or --save";
            return std::nullopt;
        }
    }
    const QDir dir(programDir);
    // Relative to the program's folder, not the working directory: from /opt/q/bin the path cleans
    // to /opt/q/demo/quorix-demo.sqlite. The protocol stays embedded when no server was named.
    if (o.server.isEmpty()) o.server = QDir::cleanPath(dir.absoluteFilePath("../demo/quorix-demo.sqlite"));
    if (o.modulePath.isEmpty()) o.modulePath = QDir::cleanPath(dir.absoluteFilePath("../lib/libRErAZeVa.so"));
    if (o.user.isEmpty()) o.user = QProcessEnvironment::systemEnvironment().value("QX_USER", "demo");
    if (o.clientDate.isEmpty()) o.clientDate = QDate::currentDate().toString(Qt::ISODate);
    return o;
}
