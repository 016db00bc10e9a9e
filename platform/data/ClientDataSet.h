// A dataset whose records come from a named provider of the application server: Open sends
// the provider name, the command text and the parameters through the remote connection and
// keeps the packet it gets back. The host's SClientDataSet builds on it; the module's datasets
// and the lookup dialog's dataset are of that class.
#pragma once

#include "platform/data/DataSet.h"
#include "platform/data/Params.h"
#include "platform/data/RemoteConnection.h"

#include <QPointer>
#include <QString>

class TClientDataSet : public TDataSet {
    Q_OBJECT
public:
    explicit TClientDataSet(QObject* owner = nullptr);

    QString ProviderName;

    // Setting the command text rebuilds Params from its ":NAME" markers (TParams::ParseSQL):
    // parameters of the same name keep their type and value, others are dropped. Setting the
    // text it already holds changes nothing. An empty text lets the provider run its own query
    // (and leaves no parameters).
    const QString& CommandText() const { return commandText_; }
    void SetCommandText(const QString& text);

    // Sent with every open; values persist across Close.
    TParams Params;

    // The connection the dataset opens through (not owned; a destroyed connection reads as
    // none). Opening without one raises EDatabaseError "<Name>: Missing remote server".
    void SetRemoteServer(TRemoteConnection* connection) { remoteServer_ = connection; }
    TRemoteConnection* RemoteServer() const { return remoteServer_; }

protected:
    // getRecords(credentials, ProviderName, CommandText, Params) through RemoteServer().
    // Raises EDatabaseError "<Name>: Missing data provider or data packet" without a
    // ProviderName; errors of the server come as AppServerError.
    Packet FetchPacket() override;

private:
    QString commandText_;
    QPointer<TRemoteConnection> remoteServer_;
};
