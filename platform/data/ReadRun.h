// A report run's read-ahead: while the report walks its master dataset, the provider opens made
// for each of its rows (the per-row datasets of the report) are fetched for a window of rows in
// one batch, and each open is served from what was fetched: the same packet, rows, order and
// fields that the open on its own would have got, all read from the run's one snapshot on the
// server. Answers of methods the server declares reusable are asked once per run for the same
// arguments. Created by TRemoteConnection::BeginRun, consulted by its GetRecords and
// AppServerCall; outside a run nothing is read ahead.
//
// How the rows' parameters are known: at an open that was not fetched ahead, each parameter
// whose name is that of a master field without its underscores ("CODEMPL" for cod_empl) and
// whose value equals that field's value on the current row follows that field; every other
// parameter keeps the value it was sent with. The window's rows get the same parameters with
// their own field values. A guess that proves wrong only costs an open that asks the server:
// a fetched answer serves an open only when the whole request (provider, parameters, their
// types and values) is the same, and a parameter once seen not to follow its field keeps its
// value from then on.
#pragma once

#include "platform/data/wire/Batch.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>
#include <functional>

class TDataSet;

class TReadRun {
public:
    // Sends one batch of the run (raising what the transport raises).
    using BatchFn = std::function<QVector<BatchResult>(const QVector<BatchItem>&)>;

    TReadRun(const TDataSet* master, const RunInfo& info, BatchFn batch);
    ~TReadRun();

    const QString& id() const { return info_.id; }

    // The packet of an open of a provider with its own query (no command text), from the
    // read-ahead or fetched now with the window that starts at the master's current row.
    // Raises the AppServerError the open on its own would have raised.
    Packet records(const QString& provider, const QVector<ParamValue>& params);

    // Whether answers of method may be reused within the run.
    bool reusable(const QString& method) const;
    // A reusable method's call: the answer given earlier in the run for the same arguments,
    // or asked now. args come back as the method left them.
    Variant call(const QString& method, QVector<Variant>& args);

    int batchesSent() const { return batches_; }

private:
    struct Binding {
        QVector<ParamValue> sent;  // the parameters as last sent (names, types, kinds)
        QVector<int> field;        // per parameter: the master field it follows, or -1
        int mispredicted = 0;      // opens the binding did not foresee within a window
    };
    struct Entry {
        BatchResult result;
        int row;  // the master row it was fetched for
    };

    void learn(const QString& provider, const QVector<ParamValue>& params, int row);
    QVector<ParamValue> paramsFor(const Binding& binding, int row) const;
    void fetch(const QByteArray& key, const BatchItem& item, int row);
    const BatchResult& answer(const QByteArray& key) const;

    const TDataSet* master_;
    RunInfo info_;
    BatchFn batch_;
    QHash<QString, Binding> bindings_;  // by provider name
    QHash<QByteArray, Entry> fetched_;  // by request
    int windowSize_ = 0;
    int windowEnd_ = 0;  // rows before it have been fetched for every known binding
    int batches_ = 0;
};
