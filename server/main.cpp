// qnmrprce-server: the application server over the network (see README.md and PROTOCOL.md).
//   qnmrprce-server --database FILE|CONNINFO [--listen HOST:PORT] [--cert F --key F] [--timeout S] [--keep-alive S]
//                   [--threads N] [--db-workers N] [--max-connections N] [--max-per-address N] [--body-memory MIB]
//                   [--trusted-proxy ADDR]... [--runs N] [--runs-per-user N] [--run-idle S]
//   qnmrprce-server --database ... --add-user USER [--user-type T]   (password read from stdin)
// Passwords never go on the command line. Stops cleanly on SIGINT or SIGTERM.
#include "platform/rtl/Exception.h"
#include "server/Authenticator.h"
#include "server/ClientAddress.h"
#include "server/HttpService.h"
#include "server/Schema.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <thread>

namespace {

// Gives every early exit of this program the same shape: one UTF-8 line on stderr and the status
// 1. Callers write "return fail(...)", so the message and the exit status can't drift apart.
int fail(const QString& message)
{
    std::fprintf(stderr, "qnmrprce-server: %s\n", message.toUtf8().constData());
    return 1;
}

// Runs inside main's try block, so an Exception from parsing the target, opening the database or
// saving the user ends as fail's line and status 1.
int addUser(const QString& database, const QString& user, const QString& type)
{
    QTextStream in(stdin);
    // readLine drops the line ending, so the password is the first line exactly as typed, spaces
    // included. End of input and a blank line both give an empty string, which is refused before
    // the database is opened.
    const QString password = in.readLine();
    if (password.isEmpty()) return fail(QStringLiteral("falta la contraseña en la entrada estándar"));
    const DatabaseTarget target = DatabaseTarget::parse(database);
    SqlConnection connection(target, ConnectionRole::Owner, true);
    // The schema has to be up to date before setUser writes its row, so this step stays first.
    schema::migrateIfOutdated(connection);
    setUser(connection, user, password, type);
    std::printf("qnmrprce-server: usuario %s guardado\n", user.toUtf8().constData());
    return 0;
}

// Each connection is a descriptor: take as many as the system lets this process have.
void raiseDescriptorLimit()
{
    // Raising the soft limit up to the hard one needs no privileges. If either call fails, the
    // process simply goes on with the limit it had.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Reads a numeric option with a floor. toInt gives 0 for text that is not a number or does not fit
// an int, so with least = 1 both "abc" and "-5" become 1, while "30" stays 30. The option's own
// default applies only when it is absent from the command line.
int positive(const QCommandLineParser& parser, const QCommandLineOption& option, int least)
{
    return std::max(least, parser.value(option).toInt());
}

}  // namespace

// Works in three stages: declare and parse the options, do the one-off jobs (--add-user, which
// ends the program, or --create, which goes on), then check the network settings and serve until a
// signal arrives.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Servidor de aplicaciones QNmRprce (HTTP/1.1 + JSON)"));
    parser.addHelpOption();
    // Has no default value, so that an absent option can be told apart and QX_DATABASE used in its
    // place.
    const QCommandLineOption database(QStringLiteral("database"),
                                      QStringLiteral("Archivo SQLite o cadena de conexión PostgreSQL (o QX_DATABASE)."),
                                      QStringLiteral("target"));
    const QCommandLineOption listen(QStringLiteral("listen"), QStringLiteral("Dirección y puerto (127.0.0.1:8710; puerto 0: uno libre)."),
                                    QStringLiteral("host:port"), QStringLiteral("127.0.0.1:8710"));
    const QCommandLineOption cert(QStringLiteral("cert"), QStringLiteral("Certificado TLS (PEM)."), QStringLiteral("file"));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("Clave privada TLS (PEM)."), QStringLiteral("file"));
    const QCommandLineOption timeout(QStringLiteral("timeout"),
                                     QStringLiteral("Plazo de una petición entera en segundos: cabecera, cuerpo y espera de un "
                                                    "trabajador de base de datos (30); también para escribir la respuesta."),
                                     QStringLiteral("seconds"), QStringLiteral("30"));
    const QCommandLineOption keepAlive(QStringLiteral("keep-alive"),
                                       QStringLiteral("Segundos que una conexión inactiva sigue abierta (5)."),
                                       QStringLiteral("seconds"), QStringLiteral("5"));
    const QCommandLineOption threads(QStringLiteral("threads"),
                                     QStringLiteral("Hilos de entrada y salida, que atienden todas las conexiones (2)."),
                                     QStringLiteral("n"), QStringLiteral("2"));
    const QCommandLineOption dbWorkers(QStringLiteral("db-workers"),
                                       QStringLiteral("Trabajadores de base de datos (8); cada uno abre sus conexiones (dos en "
                                                      "PostgreSQL), así que acota las del servidor."),
                                       QStringLiteral("n"), QStringLiteral("8"));
    const QCommandLineOption maxConnections(QStringLiteral("max-connections"),
                                            QStringLiteral("Conexiones abiertas a la vez en total (10000)."), QStringLiteral("n"),
                                            QStringLiteral("10000"));
    const QCommandLineOption maxPerAddress(QStringLiteral("max-per-address"),
                                           QStringLiteral("Conexiones abiertas a la vez desde una misma dirección (256; 0: sin límite)."),
                                           QStringLiteral("n"), QStringLiteral("256"));
    const QCommandLineOption bodyMemory(QStringLiteral("body-memory"),
                                        QStringLiteral("MiB que pueden ocupar a la vez los cuerpos de las peticiones que se leen (128)."),
                                        QStringLiteral("mib"), QStringLiteral("128"));
    // Without a default, values() returns an empty list when the option is absent, and no proxy is
    // trusted.
    const QCommandLineOption trustedProxy(QStringLiteral("trusted-proxy"),
                                          QStringLiteral("Dirección de un balanceador de carga delante del servidor (se puede repetir): "
                                                         "sus conexiones no tienen límite por dirección y el cliente es la última "
                                                         "dirección de X-Forwarded-For."),
                                          QStringLiteral("address"));
    const QCommandLineOption runs(QStringLiteral("runs"),
                                  QStringLiteral("Lecturas de reporte abiertas a la vez en total (16); cada una tiene su conexión."),
                                  QStringLiteral("n"), QStringLiteral("16"));
    const QCommandLineOption runsPerUser(QStringLiteral("runs-per-user"),
                                         QStringLiteral("Lecturas de reporte abiertas a la vez de un mismo usuario (4)."),
                                         QStringLiteral("n"), QStringLiteral("4"));
    const QCommandLineOption runIdle(QStringLiteral("run-idle"),
                                     QStringLiteral("Segundos sin uso tras los que una lectura de reporte se cierra (30)."),
                                     QStringLiteral("seconds"), QStringLiteral("30"));
    // Has no value name, which makes it a plain switch: it is only tested with isSet.
    const QCommandLineOption create(QStringLiteral("create"),
                                    QStringLiteral("Crear el archivo SQLite si no existe y aplicar la migración (con los permisos del rol lector)."));
    const QCommandLineOption addUserOption(QStringLiteral("add-user"),
                                           QStringLiteral("Guardar un usuario; la contraseña se lee de la entrada estándar."),
                                           QStringLiteral("user"));
    const QCommandLineOption userType(QStringLiteral("user-type"), QStringLiteral("Tipo del usuario que se guarda."),
                                      QStringLiteral("type"), QStringLiteral("U"));
    parser.addOptions({database, listen, cert, key, timeout, keepAlive, threads, dbWorkers, maxConnections, maxPerAddress, bodyMemory,
                       trustedProxy, runs, runsPerUser, runIdle, create, addUserOption, userType});
    // Ends the process itself for --help and for an unknown option or a missing value, so the code
    // below sees only a well-formed command line.
    parser.process(app);

    HttpServiceOptions options;
    // The command line wins over the environment. An explicitly empty --database does not fall
    // back to QX_DATABASE; it is rejected on the next line.
    options.database = parser.isSet(database) ? parser.value(database) : qEnvironmentVariable("QX_DATABASE");
    if (options.database.isEmpty()) return fail(QStringLiteral("falta --database (o QX_DATABASE)"));
    try {
        // Comes before --create, so when both are given only the user is saved; addUser brings the
        // schema up to date by itself.
        if (parser.isSet(addUserOption)) return addUser(options.database, parser.value(addUserOption), parser.value(userType));
        if (parser.isSet(create)) {
            // The block limits the owner connection to the migration: it is destroyed before the
            // service is constructed.
            SqlConnection owner(DatabaseTarget::parse(options.database), ConnectionRole::Owner, true);
            schema::migrate(owner);
        }

        const QString hostPort = parser.value(listen);
        const int colon = int(hostPort.lastIndexOf(QLatin1Char(':')));
        bool portOk = false;
        options.port = hostPort.mid(colon + 1).toInt(&portOk);
        // colon is -1 without a colon and 0 with an empty host, so "8710" and ":8710" are both
        // refused although their port parses. Port 0 passes because it asks for a free one.
        if (colon <= 0 || !portOk || options.port < 0 || options.port > 65535)
            return fail(QStringLiteral("--listen espera host:puerto, no \"%1\"").arg(hostPort));
        options.host = hostPort.left(colon);
        options.certFile = parser.value(cert);
        options.keyFile = parser.value(key);
        options.timeoutSeconds = positive(parser, timeout, 1);
        options.keepAliveSeconds = positive(parser, keepAlive, 1);
        options.threads = positive(parser, threads, 1);
        options.dbWorkers = positive(parser, dbWorkers, 1);
        options.maxConnections = positive(parser, maxConnections, 1);
        // The floor is 0 here, unlike its neighbours, because 0 is a meaningful value: no limit
        // per address.
        options.maxConnectionsPerAddress = positive(parser, maxPerAddress, 0);
        // MiB to bytes: 128 << 20 is 134,217,728. The cast comes before the shift because 2048 <<
        // 20 would already overflow an int.
        options.bodyBudget = size_t(positive(parser, bodyMemory, 1)) << 20;
        options.runLimits.maxRuns = positive(parser, runs, 1);
        options.runLimits.maxRunsPerUser = positive(parser, runsPerUser, 1);
        options.runLimits.idle = std::chrono::seconds(positive(parser, runIdle, 1));
        // Repeated options and comma-separated lists may be mixed; empty pieces, as in "a,,b", are
        // skipped.
        for (const QString& proxy : parser.values(trustedProxy))
            for (const QString& address : proxy.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                // An empty result means the text is not an IP address. Stopping here keeps a
                // mistyped proxy from being ignored silently.
                if (canonicalAddress(address.toStdString()).empty())
                    return fail(QStringLiteral("--trusted-proxy espera una dirección IP, no \"%1\"").arg(address));
                options.trustedProxies.push_back(address.trimmed().toStdString());
            }
        // Done before the service exists, so the higher limit already holds when it starts opening
        // sockets.
        raiseDescriptorLimit();

        // Signals go to one waiting thread, which stops the server.
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        // Must run before any other thread starts: new threads inherit this mask. If one thread
        // left the signals unblocked, the system could deliver SIGTERM there and end the process
        // at once instead of waking sigwait.
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);

        HttpService service(options);
        // Binding apart from run() lets the line below be printed only once the port is taken, and
        // with the real number when port 0 was requested.
        const int port = service.bind();
        std::printf("qnmrprce-server: escuchando en %s://%s:%d\n", options.certFile.isEmpty() ? "http" : "https",
                    options.host.toUtf8().constData(), port);
        // stdout is fully buffered when it is a pipe or a file; without the flush, a program
        // waiting for this line to learn the port would not see it while the server runs.
        std::fflush(stdout);
        // Captures signals and service by reference, which holds because the thread is joined
        // below before either goes out of scope.
        std::thread waiter([&] {
            int sig = 0;
            sigwait(&signals, &sig);
            service.stop();
        });
        service.run();
        // If run() returned without a signal, the waiter is still in sigwait and join would hang;
        // this SIGTERM, blocked and aimed at that thread, wakes it without ending the process. It
        // must precede join, after which the handle is no longer valid.
        pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
        return 0;
    } catch (const Exception& e) {
        // Failures raised as Exception during the one-off jobs or while starting the service end
        // here as one line on stderr and status 1.
        return fail(e.Message);
    }
}
