// The providers on one connection: prepared statements, parameter matching and binding, and the
// set-based form of the per-contract providers (see ProviderRunner.h).
#include "server/ProviderRunner.h"

#include "platform/data/wire/AppServer.h"
#include "platform/rtl/Strings.h"
#include "server/QueryResults.h"
#include "server/SqlText.h"

#include <QSqlError>
#include <QSqlQuery>
#include <unordered_map>

namespace {

struct ProviderStatement {
    QString sql;             // with "?" for its parameters
    QVector<int> bindOrder;  // for each "?" of the statement, the index into ProviderDef::params (-1: the user)
};

// At most this many parameter sets go into one set-based statement. SQLite binds at most 32,766
// values per statement (a per-contract set is seven), and Qt's SQLite driver looks each bound
// position's name up among all of them, which grows with their square: 100 sets keep that
// below the statement's own cost.
int setsPerStatement(Backend backend) { return backend == Backend::SQLite ? 100 : 4000; }

// The parameter values in the provider's order; raises BadRequest naming an unknown or a
// missing parameter.
QVector<const ParamValue*> orderedValues(const ProviderDef& def, const QVector<ParamValue>& params)
{
    QVector<const ParamValue*> values(def.params.size(), nullptr);
    for (const ParamValue& p : params) {
        int index = -1;
        for (int i = 0; i < def.params.size(); ++i)
            if (def.params[i].name.compare(p.name, Qt::CaseInsensitive) == 0) index = i;
        if (index < 0)
            throw AppServerError(AppServerErrorKind::BadRequest,
                                 QStringLiteral("El proveedor %1 no tiene el parámetro %2").arg(def.name, p.name));
        values[index] = &p;
    }
    for (int i = 0; i < def.params.size(); ++i)
        if (!values[i])
            throw AppServerError(AppServerErrorKind::BadRequest,
                                 QStringLiteral("Falta el parámetro %1 del proveedor %2").arg(def.params[i].name, def.name));
    return values;
}

QVariant boundValue(const ProviderParam& param, const ParamValue& value)
{
    QVariant v = bindValue(value.value, param.kind, param.name);
    if (param.kind == BindKind::Text && !v.isNull()) v = TrimRight(v.toString());
    return v;
}

// The SQL type a key column of the set-based form is cast to on PostgreSQL, where an untyped
// value in VALUES would be text.
const char* pgType(BindKind kind)
{
    switch (kind) {
    case BindKind::Integer: return "INTEGER";
    case BindKind::Largeint: return "BIGINT";
    case BindKind::Float: return "DOUBLE PRECISION";
    case BindKind::Date: return "TIMESTAMP";
    case BindKind::Boolean: return "BOOLEAN";
    case BindKind::Bytes: return "BYTEA";
    case BindKind::Text:
    case BindKind::Auto: break;
    }
    return "VARCHAR";
}

}  // namespace

struct ProviderRunner::Private {
    SqlConnection& connection;
    bool recover;
    std::unordered_map<const ProviderDef*, ProviderStatement> statements;

    const ProviderStatement& statement(const ProviderDef& def)
    {
        auto it = statements.find(&def);
        if (it != statements.end()) return it->second;
        const ParsedSql parsed = parseNamedParams(def.sql);
        ProviderStatement s{parsed.sql, {}};
        for (const QString& name : parsed.paramNames) {
            int index = -1;
            for (int i = 0; i < def.params.size(); ++i)
                if (def.params[i].name.compare(name, Qt::CaseInsensitive) == 0) index = i;
            s.bindOrder.append(index);
        }
        return statements.emplace(&def, std::move(s)).first->second;
    }

    Packet runOnce(const ProviderDef& def, const QVector<const ParamValue*>& values, const UserInfo& user)
    {
        const ProviderStatement& s = statement(def);
        QSqlQuery& query = connection.prepared(s.sql, def.name);
        for (int i = 0; i < s.bindOrder.size(); ++i) {
            const int index = s.bindOrder[i];
            query.bindValue(i, index < 0 ? QVariant(user.code) : boundValue(def.params[index], *values[index]));
        }
        if (!query.exec()) {
            const QSqlError error = query.lastError();
            query.finish();
            connection.fail(def.name, error);
        }
        return {def.fields, readRows(query, def.fields)};
    }

    // "WITH k(i, <params>) AS (VALUES (...), ...) <batchSql>" for count parameter sets.
    QString setBasedSql(const ProviderDef& def, int count) const
    {
        const bool pg = connection.backend() == Backend::PostgreSQL;
        QString columns = QStringLiteral("i");
        QString row = pg ? QStringLiteral("(CAST(? AS INTEGER)") : QStringLiteral("(?");
        for (const ProviderParam& param : def.params) {
            columns += QStringLiteral(", ") + param.name.toLower();
            row += pg ? QStringLiteral(", CAST(? AS %1)").arg(QLatin1String(pgType(param.kind))) : QStringLiteral(", ?");
        }
        row += QLatin1Char(')');
        QString sql = QStringLiteral("WITH k(%1) AS (VALUES ").arg(columns);
        sql.reserve(sql.size() + count * (row.size() + 2) + def.batchSql.size());
        for (int i = 0; i < count; ++i) {
            if (i) sql += QStringLiteral(", ");
            sql += row;
        }
        // SQLite: CROSS JOIN keeps the key list as the outer loop, so each set goes through the
        // table's primary key.
        sql += QStringLiteral(") ") + QString(def.batchSql).replace(QStringLiteral("{JOIN}"), pg ? QStringLiteral("JOIN")
                                                                                                 : QStringLiteral("CROSS JOIN"));
        return sql;
    }
};

ProviderRunner::ProviderRunner(SqlConnection& connection, bool recover)
    : d_(std::make_unique<Private>(Private{connection, recover, {}}))
{
}

ProviderRunner::~ProviderRunner() = default;

Packet ProviderRunner::run(const ProviderDef& def, const QVector<ParamValue>& params, const UserInfo& user)
{
    const QVector<const ParamValue*> values = orderedValues(def, params);
    if (!d_->recover) return d_->runOnce(def, values, user);
    return d_->connection.repeatable([&] { return d_->runOnce(def, values, user); });
}

QVector<Packet> ProviderRunner::runMany(const ProviderDef& def, const QVector<QVector<ParamValue>>& paramSets,
                                        QVector<std::optional<QString>>& errors, const std::function<void()>& beforeStatement,
                                        const std::function<void(const Row&)>& onRow)
{
    Q_ASSERT(!def.batchSql.isEmpty());
    const int n = int(paramSets.size());
    QVector<Packet> packets(n);
    errors = QVector<std::optional<QString>>(n);
    // The sets whose parameters are right, with their values bound in the provider's order.
    QVector<int> valid;
    QVector<QVector<QVariant>> bound;
    for (int s = 0; s < n; ++s) {
        packets[s].fields = def.fields;
        try {
            const QVector<const ParamValue*> values = orderedValues(def, paramSets[s]);
            QVector<QVariant> row;
            row.reserve(values.size());
            for (int i = 0; i < values.size(); ++i) row.append(boundValue(def.params[i], *values[i]));
            valid.append(s);
            bound.append(std::move(row));
        } catch (const AppServerError& e) {
            errors[s] = e.Message;
        }
    }
    const int width = int(def.fields.size());
    const int perStatement = setsPerStatement(d_->connection.backend());
    for (int from = 0; from < valid.size(); from += perStatement) {
        if (beforeStatement) beforeStatement();
        const int count = std::min(perStatement, int(valid.size()) - from);
        QSqlQuery query(d_->connection.db());
        query.setForwardOnly(true);
        if (!query.prepare(d_->setBasedSql(def, count))) d_->connection.fail(def.name, query.lastError());
        int position = 0;
        for (int j = 0; j < count; ++j) {
            query.bindValue(position++, from + j);
            for (const QVariant& v : bound[from + j]) query.bindValue(position++, v);
        }
        if (!query.exec()) d_->connection.fail(def.name, query.lastError());
        while (query.next()) {
            const int set = valid[query.value(0).toInt()];
            Row row;
            row.reserve(width);
            for (int c = 0; c < width; ++c) row.append(packetValue(query.value(c + 1), def.fields[c]));
            if (onRow) onRow(row);
            packets[set].rows.append(std::move(row));
        }
        if (query.lastError().type() != QSqlError::NoError) d_->connection.fail(def.name, query.lastError());
        query.finish();
    }
    return packets;
}
