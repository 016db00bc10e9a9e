// The named providers of the application server: for each, its query (or none, for the two
// providers that run the client's free query text), the parameters it takes in order, and the
// fields of its result with their exact types and sizes, and the set-based form of the
// per-contract providers. Read by LocalAppServer and ProviderRunner.
#pragma once

#include "platform/data/wire/Packet.h"
#include "server/SqlValues.h"

struct ProviderParam {
    QString name;
    BindKind kind;
};

struct ProviderDef {
    QString name;
    QString sql;                      // named parameters ":NAME"; empty for free-text providers
    QVector<ProviderParam> params;    // what the client must send
    QVector<FieldDef> fields;         // the result's fields, in select order
    bool freeText = false;            // runs the client's command text on the reader connection
    QString userParam;                // a parameter bound to the authenticated user, not sent
    // The set-based form of a per-contract provider, for batches: a SELECT over the key list
    // "k" (columns i, the set's position, then the parameters by their lower-case names) that
    // gives i followed by the fields, ordered by i and then as sql orders; "{JOIN}" joins k to
    // the first table. Empty: the provider runs once per parameter set.
    QString batchSql = {};
};

// The provider of that name (case-insensitive); nullptr when there is none.
const ProviderDef* findProvider(const QString& name);
const QVector<ProviderDef>& allProviders();
