// The two late-bound methods of the application server: PNmDiasTrabajados (worked days of the
// period, see WorkedDays.h) and BuscarPathProgramaArreglo (one help link per program code).
// Called by LocalAppServer with the caller's arguments, changed in place.
#pragma once

#include "server/Authenticator.h"
#include "server/DatabaseTarget.h"

// Raises AppServerError(NotFound) for an unknown method, BadRequest for a wrong argument count.
Variant callServerMethod(SqlConnection& connection, const UserInfo& user, const QString& method, QVector<Variant>& args);

// The methods whose answer depends only on their arguments (they read no table): a client may
// reuse such an answer for the same arguments within one read run.
QStringList reusableServerMethods();
