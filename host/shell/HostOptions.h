// The command line of quorix-host: the interactive form (connection, user, company, extra
// parameters, client version and date, module path) and the batch subcommand `report` with its
// period, codes, employee filters and its targets (PDF, XLSX, CSV, the trace's CSV, the saved
// prepared report), or the saved report to verify against the data; --help/-h and --version in
// either form. The password is never an option: it comes from the environment (QX_PASSWORD) or
// a prompt (HostPassword.h). Used by main.cpp, which reads it before any application object
// exists.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

struct HostOptions {
    // What the command line asks for: run, or only print the usage or the version.
    enum class Action { Run, Help, Version };
    Action action = Action::Run;

    // Connection: embedded on a SQLite file (default) or HTTP(S) to host:port.
    QString protocol = QStringLiteral("embedded");
    QString server;    // SQLite path (embedded) or host:port
    QString alias = QStringLiteral("quorix");
    QString user;      // --user, else QX_USER, else "demo"
    QString company = QStringLiteral("1");
    QString extra;     // extra-parameter text handed to the module
    QString clientVersion = QStringLiteral("1.0");
    QString clientDate;  // default: today, yyyy-MM-dd
    QString modulePath;
    QString screenshot;  // interactive: write a PNG of the main window and quit

    // Batch subcommand `report`.
    bool batch = false;
    QString month;
    QString year;
    QString prototype;
    QString provision;
    QStringList filters;  // "FIELD OP VALUE", as typed
    QString pdf;   // at least one of the files
    QString xlsx;
    QString csv;
    QString trace;  // the CSV of the bases behind every printed figure
    QString saved;  // the prepared report file, to verify later
    QString verify;  // a saved prepared report to check against the data (its run's parameters)
};

// Reads argv (program name first); on a usage error returns nullopt with the message in error.
// Defaults that depend on the program's location (database, module) come from programDir (the
// executable's folder). --help and --version win over everything else on the line.
std::optional<HostOptions> parseHostOptions(const QStringList& arguments, const QString& programDir,
                                            QString& error);

// The usage text printed for --help and after a usage error.
QString hostUsage();

// The line printed for --version.
QString hostVersion();
