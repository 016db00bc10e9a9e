// Reading SQL text the way the database will: named parameters (":NAME") outside literals,
// quoted identifiers and comments become positional "?" marks, and free query text from the
// client is held to exactly one SELECT statement. Used by the providers and by the free-query
// runner; a first line of defence in front of the read-only connection.
#pragma once

#include <QString>
#include <QStringList>

struct ParsedSql {
    QString sql;             // the text with every ":NAME" replaced by "?"
    QString numbered;        // the same with "$1", "$2", ... (PostgreSQL's form)
    QStringList paramNames;  // the names in order of appearance (a name may repeat)
};

// Replaces named parameters by positional marks; does not judge the statement.
ParsedSql parseNamedParams(const QString& text);

// The same, after checking that the text is a single SELECT statement (an optional trailing
// ";" allowed) that names neither the catalogue (pg_catalog, information_schema, sqlite_...)
// nor the databases' own pg_... functions. Raises AppServerError(BadRequest) with the reason
// otherwise. Only a first filter for a clear message: the databases enforce the rules.
ParsedSql parseFreeSelect(const QString& text);
