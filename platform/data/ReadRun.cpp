// The read-ahead of a report run (see ReadRun.h): parameters learnt from the master's current
// row, windows of rows fetched in one batch, answers kept until the walk has passed their rows.
#include "platform/data/ReadRun.h"

#include "platform/data/DataSet.h"
#include "platform/data/wire/AppServer.h"
#include "platform/data/wire/WireJson.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSet>

Q_DECLARE_LOGGING_CATEGORY(lcReadAhead)

namespace {

// The first window, and the largest: windows double from one to the next, so a short report
// costs a few small batches and a long one few batches of bounded size.
constexpr int kFirstWindow = 64;
constexpr int kLargestWindow = 2048;
// A binding that failed to foresee this many opens within windows is no longer read ahead.
constexpr int kMispredictionsAllowed = 2;

QString bareName(const QString& name)
{
    QString bare = name.toLower();
    bare.remove(QLatin1Char('_'));
    return bare;
}

// A field's value in the kind of the parameter value it stands for, as the module's code
// assigns it (a float parameter from a float field, a text from a text); Empty when absent.
Variant likeSent(const Variant& sent, const Variant& value)
{
    if (value.isAbsent()) return {};
    if (sent.vt() == value.vt()) return value;
    if (sent.isText()) return Variant::fromString(value.toString(), sent.kind());
    if (sent.isIntegral()) return Variant::withKind(sent.vt(), Variant::fromInt64(value.toInt64()));
    if (sent.isNumeric()) return Variant::withKind(sent.vt(), Variant::fromDouble(value.toDouble()));
    return value;
}

[[noreturn]] void raise(const BatchResult::Failure& failure)
{
    throw AppServerError(AppServerErrorKind(failure.kind), failure.message);
}

}  // namespace

TReadRun::TReadRun(const TDataSet* master, const RunInfo& info, BatchFn batch)
    : master_(master), info_(info), batch_(std::move(batch))
{
}

TReadRun::~TReadRun() = default;

bool TReadRun::reusable(const QString& method) const { return info_.reusableMethods.contains(method, Qt::CaseInsensitive); }

void TReadRun::learn(const QString& provider, const QVector<ParamValue>& params, int row)
{
    const auto known = bindings_.constFind(provider);
    Binding binding;
    binding.sent = params;
    binding.field.fill(-1, params.size());
    const bool sameShape = known != bindings_.constEnd() && known->sent.size() == params.size();
    if (sameShape) binding.mispredicted = known->mispredicted + (row < windowEnd_ ? 1 : 0);
    const QList<TField*>& fields = master_->Fields();
    for (int i = 0; i < params.size(); ++i) {
        if (params[i].value.isAbsent()) continue;
        if (sameShape && known->field[i] < 0) continue;  // seen not to follow a field: stays as sent
        const QString name = bareName(params[i].name);
        for (int f = 0; f < fields.size(); ++f)
            if (!fields[f]->Calculated() && bareName(fields[f]->FieldName) == name &&
                master_->ValueAt(row, fields[f]) == params[i].value) {
                binding.field[i] = f;
                break;
            }
    }
    bindings_.insert(provider, binding);
}

QVector<ParamValue> TReadRun::paramsFor(const Binding& binding, int row) const
{
    QVector<ParamValue> params = binding.sent;
    const QList<TField*>& fields = master_->Fields();
    for (int i = 0; i < params.size(); ++i) {
        if (binding.field[i] < 0) continue;
        params[i].value = likeSent(binding.sent[i].value, master_->ValueAt(row, fields[binding.field[i]]));
        if (params[i].value.isEmpty()) return {};
    }
    return params;
}

void TReadRun::fetch(const QByteArray& key, const BatchItem& item, int row)
{
    QVector<BatchItem> items{item};
    QVector<QByteArray> keys{key};
    QVector<int> rows{row};
    if (row >= 0) {
        if (row >= windowEnd_) {
            windowSize_ = windowSize_ == 0 ? kFirstWindow : std::min(2 * windowSize_, kLargestWindow);
            windowEnd_ = std::min(row + windowSize_, master_->RecordCount());
            for (auto it = fetched_.begin(); it != fetched_.end();)
                it = it->row >= 0 && it->row < row ? fetched_.erase(it) : std::next(it);
        }
        QSet<QByteArray> pending{key};
        for (auto b = bindings_.constBegin(); b != bindings_.constEnd(); ++b) {
            if (b->mispredicted >= kMispredictionsAllowed) continue;
            for (int r = row; r < windowEnd_; ++r) {
                const QVector<ParamValue> params = paramsFor(*b, r);
                if (params.isEmpty()) continue;
                const QByteArray k = wire::recordsRequest(b.key(), QString(), params);
                if (fetched_.contains(k) || pending.contains(k)) continue;
                pending.insert(k);
                items.append(BatchItem::records(b.key(), params));
                keys.append(k);
                rows.append(r);
            }
        }
    }
    QElapsedTimer clock;
    clock.start();
    QVector<BatchResult> results = batch_(items);
    ++batches_;
    qCDebug(lcReadAhead) << "batch" << batches_ << "of" << items.size() << "reads from row" << row << "in" << clock.elapsed() << "ms";
    if (results.size() != items.size())
        throw AppServerError(AppServerErrorKind::Internal,
                             QStringLiteral("El servidor respondió %1 lecturas de %2").arg(results.size()).arg(items.size()));
    for (int j = 0; j < results.size(); ++j) fetched_.insert(keys[j], {std::move(results[j]), rows[j]});
}

const BatchResult& TReadRun::answer(const QByteArray& key) const
{
    const BatchResult& result = fetched_.constFind(key)->result;
    if (result.error) raise(*result.error);
    return result;
}

Packet TReadRun::records(const QString& provider, const QVector<ParamValue>& params)
{
    const QByteArray key = wire::recordsRequest(provider, QString(), params);
    if (!fetched_.contains(key)) {
        const int row = master_ && master_->Active() ? master_->RecNo() - 1 : -1;
        if (row >= 0) learn(provider, params, row);
        fetch(key, BatchItem::records(provider, params), row);
    }
    return answer(key).packet;
}

Variant TReadRun::call(const QString& method, QVector<Variant>& args)
{
    const QByteArray key = wire::invokeRequest(method, args);
    if (!fetched_.contains(key)) fetch(key, BatchItem::invoke(method, args), -1);
    const BatchResult& result = answer(key);
    args = result.args;
    return result.result;
}
