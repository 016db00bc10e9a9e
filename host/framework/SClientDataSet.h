// The host's remote dataset component: a client dataset bound to a named server provider, with
// the host-class settings Company and SAuditFields, and its command text also readable and
// writable as SQL lines. Used by the module's data module, the report window and the lookup
// dialog wherever a dataset comes from the application server.
#pragma once

#include "platform/data/ClientDataSet.h"

#include <QStringList>

class SClientDataSet : public TClientDataSet {
    Q_OBJECT
public:
    explicit SClientDataSet(QObject* owner = nullptr);

    int Company = 0;           // host-class setting; the framework sends nothing for it
    bool SAuditFields = true;  // host-class setting; the framework sends nothing for it

    // The command text as lines: SQL() splits CommandText at line ends; SetSQL sets
    // CommandText to the lines joined, each followed by CR LF (the last one too).
    QStringList SQL() const;
    void SetSQL(const QStringList& lines);
};
