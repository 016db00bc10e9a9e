// The host's remote-connection component: the connection to the module's application server,
// with the identity of the server (ServerGUID, ServerName) and late-bound method calls. The
// base report form sets it up from the framework globals; the module's datasets name it as
// their remote server and call the server's methods through the inherited AppServerCall
// (late-bound, by method name; by-reference arguments come back changed).
#pragma once

#include "platform/data/RemoteConnection.h"

#include <QString>

class SDCOMConnection : public TRemoteConnection {
    Q_OBJECT
public:
    explicit SDCOMConnection(QObject* owner = nullptr);

    QString ServerGUID;  // class id of the application server the module names
    QString ServerName;  // its ProgID
};
