// The text rules every SQLite connection of the server follows, so that a criterion selects the
// same rows as on PostgreSQL: LIKE tells letter case apart, and UPPER and LOWER map every
// letter by Unicode rules (SQLite's own fold ASCII letters only, so "Nómina" became "NóMINA").
// Installed by SqlConnection on each SQLite connection it opens, owner and reader alike.
#pragma once

class QSqlDatabase;

// Applies the rules to an open SQLite connection; returns false when the driver exposes no
// SQLite handle or SQLite refuses a function.
bool installSqliteTextRules(QSqlDatabase& db);
