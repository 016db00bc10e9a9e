// The host's remote-connection component (see SDCOMConnection.h).
#include "host/framework/SDCOMConnection.h"

SDCOMConnection::SDCOMConnection(QObject* owner) : TRemoteConnection(owner) {}
