// Storage of the framework globals.
#include "host/framework/Globals.h"

// Defines the strings and the item list that the header declares extern; all start empty, so
// whatever reads them before they are written sees blanks.
QString gStParSrv;
QString gStParUsu;
QString gStParPas;
QString gStParEmp;
QString gStParHpv;
QStringList gSlParams;
QString gStAliasCnx;
QString gStProtocolo;
QString gStVersionCliente;
QString gStFechaCliente;
QString gStServerGUID;
QString gStServerName;
QString gStServerGUIDNet;
QString gStServerNameNet;
QString gStPublicKeyToken;
QString gStNombProg;
QString gStCodiUsua;
QString gStPassUsua;
QString gStCodiEmpr;
QString gStTipoUsuario;
