// The framework globals of the host's report-form package: the load arguments, the module's
// server identity, the user's session values and the split extra parameters. They exist once
// per process (in libquorix), belong to the framework, and are written by the module's load
// entry and read by the framework and the module.
#pragma once

#include <QString>
#include <QStringList>

// Written by the load entry.
extern QString gStParSrv;          // server
extern QString gStParUsu;          // user
extern QString gStParPas;          // password (never logged or shown)
extern QString gStParEmp;          // company
extern QString gStParHpv;          // extra-parameter text; after splitting, its last "AND" item
extern QStringList gSlParams;      // items of the extra-parameter text
extern QString gStAliasCnx;        // connection alias
extern QString gStProtocolo;       // connection protocol
extern QString gStVersionCliente;  // client version
extern QString gStFechaCliente;    // client date
extern QString gStServerGUID;
extern QString gStServerName;
extern QString gStServerGUIDNet;
extern QString gStServerNameNet;
extern QString gStPublicKeyToken;

// Written by the report window's creation.
extern QString gStNombProg;        // program code of the running module

// Kept by the framework, read by the module.
extern QString gStCodiUsua;        // user code
extern QString gStPassUsua;        // user password (never logged or shown)
extern QString gStCodiEmpr;        // company code, as text
extern QString gStTipoUsuario;     // user type
