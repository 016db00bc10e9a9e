// The host's remote-connection component: the connection to the module's application server,
// with the identity of the server (ServerGUID, ServerName) and late-bound method calls. The
// base report form sets it up from the framework globals; the module's datasets name it as
// their remote server and call the server's methods through AppServerCall.
#pragma once

#include "platform/data/RemoteConnection.h"

#include <QString>
#include <QVector>

class SDCOMConnection : public TRemoteConnection {
    Q_OBJECT
public:
    explicit SDCOMConnection(QObject* owner = nullptr);

    QString ServerGUID;  // class id of the application server the module names
    QString ServerName;  // its ProgID

    // Calls the server method `method` late-bound with positional arguments; arguments the
    // method takes by reference come back changed in args. Returns the method's result (empty
    // for a method without one). Raises AppServerError when the server fails.
    Variant AppServerCall(const QString& method, QVector<Variant>& args);
};
