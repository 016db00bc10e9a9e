// JSON form of the wire types: variants as {"t": kind, "v": value}, packets, parameters,
// argument lists and typed errors. Used by the HTTP client transport (platform/data/remote) and
// by qnmrprce-server; server/PROTOCOL.md documents the shapes. Decoders accept any bytes: what
// is not a well-formed message raises AppServerError(BadRequest) naming what was wrong.
#pragma once

#include "platform/data/wire/AppServer.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <optional>

namespace wire {

QJsonObject variantToJson(const Variant& value);
Variant variantFromJson(const QJsonValue& json);

QJsonArray variantsToJson(const QVector<Variant>& values);
QVector<Variant> variantsFromJson(const QJsonValue& json);

QJsonObject packetToJson(const Packet& packet);
Packet packetFromJson(const QJsonValue& json);

QJsonArray paramsToJson(const QVector<ParamValue>& params);
QVector<ParamValue> paramsFromJson(const QJsonValue& json);

// Whole messages as bytes, written without building JSON objects first (the hot paths of the
// HTTP client and service): {"provider","commandText" (when not empty),"params"},
// {"method","args"}, {"packet"} and {"result","args"}. Raise like variantToJson.
QByteArray recordsRequest(const QString& provider, const QString& commandText, const QVector<ParamValue>& params);
QByteArray invokeRequest(const QString& method, const QVector<Variant>& args);
QByteArray recordsAnswer(const Packet& packet);
// With `changed`, only the arguments at those positions travel; the others are written empty and
// the answer lists the positions in "changed" (so a by-value argument, such as a session text
// that carries a password, is never sent back).
QByteArray invokeAnswer(const Variant& result, const QVector<Variant>& args,
                        const std::optional<QVector<int>>& changed = std::nullopt);

// The arguments a call changed (kind or value): the positions an answer sends back.
QVector<int> changedPositions(const QVector<Variant>& sent, const QVector<Variant>& after);

// The same four messages read from bytes straight into the wire types (no JSON document in
// between). Raise BadRequest naming what is wrong; members other than these are ignored.
struct RecordsRequest {
    QString provider;
    QString commandText;  // empty when absent
    QVector<ParamValue> params;
};
struct InvokeRequest {
    QString method;
    QVector<Variant> args;
};
struct InvokeAnswer {
    Variant result;
    QVector<Variant> args;
    std::optional<QVector<int>> changed;  // positions of args that came back; absent: all of them
};
RecordsRequest readRecordsRequest(const QByteArray& body);
InvokeRequest readInvokeRequest(const QByteArray& body);
Packet readRecordsAnswer(const QByteArray& body);
InvokeAnswer readInvokeAnswer(const QByteArray& body);

// Batches (server/PROTOCOL.md, "Batches and read runs"): {"run" (when not empty), "items"} with
// items {"provider","params"} or {"method","args"}; the answer {"results"} with, per item,
// {"packet"}, {"result","args","changed"} (only the arguments the call changed travel back) or
// {"error":{"kind","message"}}. readBatchAnswer rebuilds every argument from the items sent.
struct BatchRequest {
    QString runId;
    QVector<BatchItem> items;
};
QByteArray batchRequest(const QString& runId, const QVector<BatchItem>& items);
BatchRequest readBatchRequest(const QByteArray& body);
QByteArray batchAnswer(const QVector<BatchItem>& items, const QVector<BatchResult>& results);
QVector<BatchResult> readBatchAnswer(const QByteArray& body, const QVector<BatchItem>& items);
// {"run","reusable":[method, ...]} and {"run"}.
QByteArray runAnswer(const RunInfo& run);
RunInfo readRunAnswer(const QByteArray& body);
QByteArray runRequest(const QString& runId);
QString readRunRequest(const QByteArray& body);

// {"error": {"kind": "Unauthorized", "message": "..."}}
QJsonObject errorToJson(AppServerErrorKind kind, const QString& message);
QString errorKindName(AppServerErrorKind kind);
std::optional<AppServerErrorKind> errorKindFromName(const QString& name);

// A message body read as Qt JSON (login, logout and error bodies): one JSON object, by the same
// reader as the messages above. Raises BadRequest for anything else.
QJsonObject parseObject(const QByteArray& body);
// Any one JSON value, by the same reader.
QJsonValue parseValue(const QByteArray& text);
QByteArray serialize(const QJsonObject& object);  // compact form

// Members of a decoded object, raising BadRequest naming the member when absent or mistyped.
QString requireString(const QJsonObject& object, const char* member);
QJsonValue requireMember(const QJsonObject& object, const char* member);

}  // namespace wire
