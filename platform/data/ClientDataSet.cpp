// Provider-bound dataset: command text with its parameter markers, and the open request sent
// through the remote connection (see ClientDataSet.h).
#include "platform/data/ClientDataSet.h"

TClientDataSet::TClientDataSet(QObject* owner) : TDataSet(owner)
{
    connect(this, &QObject::objectNameChanged, this, [this](const QString& name) { Params.SetOwnerName(name); });
}

void TClientDataSet::SetCommandText(const QString& text)
{
    if (text == commandText_) return;
    commandText_ = text;
    Params.ParseSQL(text);
}

Packet TClientDataSet::FetchPacket()
{
    if (ProviderName.isEmpty()) RaiseError(QStringLiteral("Missing data provider or data packet"));
    if (!remoteServer_) RaiseError(QStringLiteral("Missing remote server"));
    return remoteServer_->GetRecords(ProviderName, commandText_, Params.ToParamValues());
}
