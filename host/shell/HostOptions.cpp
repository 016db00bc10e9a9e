// Parsing of quorix-host's command line into HostOptions, with the defaults that come from the
// environment (QX_USER) and from the program's location (demo database, module library).
#include "host/shell/HostOptions.h"

#include <QDate>
#include <QDir>
#include <QHash>
#include <QProcessEnvironment>

namespace {

// Options that take a value, and where it goes.
QString* valueSlot(HostOptions& o, const QString& name, bool batch) {
    const QHash<QString, QString HostOptions::*> common = {
        {"--server", &HostOptions::server},       {"--database", &HostOptions::server},
        {"--alias", &HostOptions::alias},         {"--user", &HostOptions::user},
        {"--company", &HostOptions::company},     {"--extra", &HostOptions::extra},
        {"--client-version", &HostOptions::clientVersion},
        {"--client-date", &HostOptions::clientDate}, {"--module", &HostOptions::modulePath},
    };
    const QHash<QString, QString HostOptions::*> reportOnly = {
        {"--month", &HostOptions::month},         {"--year", &HostOptions::year},
        {"--prototype", &HostOptions::prototype}, {"--provision", &HostOptions::provision},
        {"--pdf", &HostOptions::pdf},
    };
    if (auto it = common.find(name); it != common.end()) return &(o.*(it.value()));
    if (batch) {
        if (auto it = reportOnly.find(name); it != reportOnly.end()) return &(o.*(it.value()));
    } else if (name == "--screenshot") {
        return &o.screenshot;
    }
    return nullptr;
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

}  // namespace

QString hostUsage() {
    return QStringLiteral(
        "usage: quorix-host [options]\n"
        "       quorix-host report --company N --month M --year Y --prototype P --provision V\n"
        "                          [--filter \"FIELD OP VALUE\"]... --pdf FILE [options]\n"
        "options:\n"
        "  --database PATH        SQLite file of the embedded server (default: the demo database)\n"
        "  --server HOST:PORT     use a remote server over HTTP (https://HOST:PORT for TLS)\n"
        "  --alias NAME           database alias handed to the module (default: quorix)\n"
        "  --user NAME            user (default: $QX_USER, else demo); the password comes from\n"
        "                         $QX_PASSWORD or a prompt, never from the command line\n"
        "  --company N            company code (default: 1)\n"
        "  --extra TEXT           extra parameters handed to the module\n"
        "  --client-version TEXT  client version (default: 1.0)\n"
        "  --client-date TEXT     client date (default: today, yyyy-MM-dd)\n"
        "  --module PATH          the module library (default: ../lib/libRErAZeVa.so)\n"
        "  --screenshot FILE      interactive: save the window as PNG once shown, then quit\n"
        "report filters: OP is one of = <> < > begins in between; between takes two values\n"
        "  (\"sue_basi between 1000000 2000000\"), in takes comma text (\"cod_ccos in 1,2\").\n");
}

std::optional<HostOptions> parseHostOptions(const QStringList& arguments, const QString& programDir,
                                            QString& error) {
    HostOptions o;
    int i = 1;
    if (arguments.size() > 1 && arguments[1] == "report") {
        o.batch = true;
        i = 2;
    }
    bool serverGiven = false;
    for (; i < arguments.size(); ++i) {
        const QString name = arguments[i];
        if (name == "--password") {
            error = "the password is not taken from the command line: set QX_PASSWORD or answer the prompt";
            return std::nullopt;
        }
        const bool isFilter = o.batch && name == "--filter";
        QString* slot = isFilter ? nullptr : valueSlot(o, name, o.batch);
        if (!isFilter && slot == nullptr) {
            error = QString("unknown option: %1").arg(name);
            return std::nullopt;
        }
        if (i + 1 >= arguments.size()) {
            error = QString("option %1 needs a value").arg(name);
            return std::nullopt;
        }
        const QString value = arguments[++i];
        if (isFilter) {
            o.filters << value;
        } else if (name == "--server") {
            if (serverGiven) {
                error = "give either --server or --database, not both";
                return std::nullopt;
            }
            serverGiven = true;
            applyServer(o, value);
        } else {
            if (name == "--database") {
                if (serverGiven) {
                    error = "give either --server or --database, not both";
                    return std::nullopt;
                }
                serverGiven = true;
            }
            *slot = value;
        }
    }
    if (o.batch) {
        const QList<std::pair<QString, QString>> required = {
            {"--month", o.month}, {"--year", o.year}, {"--pdf", o.pdf}};
        for (const auto& [name, value] : required) {
            if (value.isEmpty()) {
                error = QString("report needs %1").arg(name);
                return std::nullopt;
            }
        }
    }
    const QDir dir(programDir);
    if (o.server.isEmpty()) o.server = QDir::cleanPath(dir.absoluteFilePath("../demo/quorix-demo.sqlite"));
    if (o.modulePath.isEmpty()) o.modulePath = QDir::cleanPath(dir.absoluteFilePath("../lib/libRErAZeVa.so"));
    if (o.user.isEmpty()) o.user = QProcessEnvironment::systemEnvironment().value("QX_USER", "demo");
    if (o.clientDate.isEmpty()) o.clientDate = QDate::currentDate().toString(Qt::ISODate);
    return o;
}
