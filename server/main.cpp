// qnmrprce-server: the application server over the network (see README.md and PROTOCOL.md).
//   qnmrprce-server --database FILE|CONNINFO [--listen HOST:PORT] [--cert F --key F] [--timeout S] [--keep-alive S] [--threads N]
//   qnmrprce-server --database ... --add-user USER [--user-type T]   (password read from stdin)
// Passwords never go on the command line. Stops cleanly on SIGINT or SIGTERM.
#include "platform/rtl/Exception.h"
#include "server/Authenticator.h"
#include "server/HttpService.h"
#include "server/Schema.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

int fail(const QString& message)
{
    std::fprintf(stderr, "qnmrprce-server: %s\n", message.toUtf8().constData());
    return 1;
}

int addUser(const QString& database, const QString& user, const QString& type)
{
    QTextStream in(stdin);
    const QString password = in.readLine();
    if (password.isEmpty()) return fail(QStringLiteral("falta la contraseña en la entrada estándar"));
    const DatabaseTarget target = DatabaseTarget::parse(database);
    SqlConnection connection(target, ConnectionRole::Owner, true);
    schema::migrateIfOutdated(connection);
    setUser(connection, user, password, type);
    std::printf("qnmrprce-server: usuario %s guardado\n", user.toUtf8().constData());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Servidor de aplicaciones QNmRprce (HTTP/1.1 + JSON)"));
    parser.addHelpOption();
    const QCommandLineOption database(QStringLiteral("database"),
                                      QStringLiteral("Archivo SQLite o cadena de conexión PostgreSQL (o QX_DATABASE)."),
                                      QStringLiteral("target"));
    const QCommandLineOption listen(QStringLiteral("listen"), QStringLiteral("Dirección y puerto (127.0.0.1:8710; puerto 0: uno libre)."),
                                    QStringLiteral("host:port"), QStringLiteral("127.0.0.1:8710"));
    const QCommandLineOption cert(QStringLiteral("cert"), QStringLiteral("Certificado TLS (PEM)."), QStringLiteral("file"));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("Clave privada TLS (PEM)."), QStringLiteral("file"));
    const QCommandLineOption timeout(QStringLiteral("timeout"), QStringLiteral("Segundos de espera de lectura y escritura."),
                                     QStringLiteral("seconds"), QStringLiteral("30"));
    const QCommandLineOption keepAlive(QStringLiteral("keep-alive"),
                                       QStringLiteral("Segundos que una conexión inactiva sigue abierta (5); acota lo que tarda en parar."),
                                       QStringLiteral("seconds"), QStringLiteral("5"));
    const QCommandLineOption threads(QStringLiteral("threads"),
                                     QStringLiteral("Hilos de trabajo: clientes atendidos a la vez (128)."),
                                     QStringLiteral("n"), QStringLiteral("128"));
    const QCommandLineOption create(QStringLiteral("create"),
                                    QStringLiteral("Crear el archivo SQLite si no existe y aplicar la migración (con los permisos del rol lector)."));
    const QCommandLineOption addUserOption(QStringLiteral("add-user"),
                                           QStringLiteral("Guardar un usuario; la contraseña se lee de la entrada estándar."),
                                           QStringLiteral("user"));
    const QCommandLineOption userType(QStringLiteral("user-type"), QStringLiteral("Tipo del usuario que se guarda."),
                                      QStringLiteral("type"), QStringLiteral("U"));
    parser.addOptions({database, listen, cert, key, timeout, keepAlive, threads, create, addUserOption, userType});
    parser.process(app);

    HttpServiceOptions options;
    options.database = parser.isSet(database) ? parser.value(database) : qEnvironmentVariable("QX_DATABASE");
    if (options.database.isEmpty()) return fail(QStringLiteral("falta --database (o QX_DATABASE)"));
    try {
        if (parser.isSet(addUserOption)) return addUser(options.database, parser.value(addUserOption), parser.value(userType));
        if (parser.isSet(create)) {
            SqlConnection owner(DatabaseTarget::parse(options.database), ConnectionRole::Owner, true);
            schema::migrate(owner);
        }

        const QString hostPort = parser.value(listen);
        const int colon = int(hostPort.lastIndexOf(QLatin1Char(':')));
        bool portOk = false;
        options.port = hostPort.mid(colon + 1).toInt(&portOk);
        if (colon <= 0 || !portOk || options.port < 0 || options.port > 65535)
            return fail(QStringLiteral("--listen espera host:puerto, no \"%1\"").arg(hostPort));
        options.host = hostPort.left(colon);
        options.certFile = parser.value(cert);
        options.keyFile = parser.value(key);
        options.timeoutSeconds = std::max(1, parser.value(timeout).toInt());
        options.keepAliveSeconds = std::max(1, parser.value(keepAlive).toInt());
        options.threads = std::max(1, parser.value(threads).toInt());

        // Signals go to one waiting thread, which stops the server.
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);

        HttpService service(options);
        const int port = service.bind();
        std::printf("qnmrprce-server: escuchando en %s://%s:%d\n", options.certFile.isEmpty() ? "http" : "https",
                    options.host.toUtf8().constData(), port);
        std::fflush(stdout);
        std::thread waiter([&] {
            int sig = 0;
            sigwait(&signals, &sig);
            service.stop();
        });
        service.run();
        pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
        return 0;
    } catch (const Exception& e) {
        return fail(e.Message);
    }
}
