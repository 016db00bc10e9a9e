// Server methods. BuscarPathProgramaArreglo's second argument carries the host's user text with
// the password inside: it is never read, kept or logged; the answer comes from the verified user.
#include "server/ServerMethods.h"

#include "platform/data/wire/AppServer.h"
#include "platform/rtl/Strings.h"
#include "server/WorkedDays.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

// Has to run before a handler indexes args. The count must match exactly, so one argument too many
// is refused like one too few.
void requireArgs(const QString& method, const QVector<Variant>& args, int count)
{
    if (args.size() != count)
        throw AppServerError(AppServerErrorKind::BadRequest,
                             QStringLiteral("%1 espera %2 argumentos y recibió %3").arg(method).arg(count).arg(args.size()));
}

// args[0] is the input; the days go back in args[1] as an array of one double, and the error in
// args[2].
void diasTrabajados(QVector<Variant>& args)
{
    requireArgs(QStringLiteral("PNmDiasTrabajados"), args, 3);
    const WorkedDays result = countWorkedDays(args[0]);
    args[1] = Variant::array({Variant::fromDouble(result.days)});
    args[2] = Variant(result.error);
}

// Accepts an array whose elements may each hold several codes as comma text, or a single comma
// text. A byte array takes the second path, as text; an absent request gives no codes.
QStringList requestedPrograms(const Variant& request)
{
    QStringList codes;
    if (request.isArray() && !request.isBytes()) {
        for (const Variant& e : request.elements()) codes += ParseCommaText(e.toString());
    } else if (!request.isAbsent()) {
        codes = ParseCommaText(request.toString());
    }
    return codes;
}

void buscarPathPrograma(SqlConnection& connection, const UserInfo& user, QVector<Variant>& args)
{
    requireArgs(QStringLiteral("BuscarPathProgramaArreglo"), args, 5);
    const QStringList codes = requestedPrograms(args[0]);
    const QString what = QStringLiteral("la ayuda de los programas");
    QSqlQuery& q = connection.prepared(QStringLiteral("SELECT cod_prog, url_ayud FROM gn_ayuda"), what);
    QHash<QString, QString> links;
    // next() returns false both at the end of the rows and on a read error, so only lastError
    // tells them apart. It is copied before finish(), which clears it on an active query.
    const bool read = q.exec();
    while (read && q.next()) links.insert(q.value(0).toString().trimmed().toUpper(), q.value(1).toString().trimmed());
    const QSqlError error = q.lastError();
    q.finish();
    if (error.type() != QSqlError::NoError) connection.fail(what, error);
    QStringList answer;
    // One entry per requested code, in request order, duplicates included. An unknown code yields
    // an empty string, so links stay aligned with codes. Both sides are trimmed and upper-cased: "
    // nm01 " finds "NM01".
    for (const QString& code : codes) answer.append(links.value(code.trimmed().toUpper()));
    args[2] = Variant(user.type);
    args[3] = Variant(user.code);
    args[4] = Variant::array({Variant(ToCommaText(answer))});
}

}  // namespace

// Method names match in any case. Results travel in args, so the returned Variant is empty on
// success.
Variant callServerMethod(SqlConnection& connection, const UserInfo& user, const QString& method, QVector<Variant>& args)
{
    if (method.compare(QLatin1String("PNmDiasTrabajados"), Qt::CaseInsensitive) == 0) {
        diasTrabajados(args);
        return {};
    }
    if (method.compare(QLatin1String("BuscarPathProgramaArreglo"), Qt::CaseInsensitive) == 0) {
        buscarPathPrograma(connection, user, args);
        return {};
    }
    throw AppServerError(AppServerErrorKind::NotFound, QStringLiteral("Método desconocido en el servidor: %1").arg(method));
}

// BuscarPathProgramaArreglo is left out because its answer depends on gn_ayuda and on the user.
QStringList reusableServerMethods() { return {QStringLiteral("PNmDiasTrabajados")}; }
