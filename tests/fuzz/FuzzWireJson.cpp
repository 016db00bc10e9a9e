// Fuzz target for the wire-format decoders: any bytes either decode or raise AppServerError of
// kind BadRequest with a message; nothing else may escape. The bytes go to the four message
// readers (the server reads requests from anyone who connects) and to the JSON-value decoders
// (every member of a decoded object as a variant, a variant list, a packet and a parameter
// list); whatever decodes must encode to bytes that decode back to the same message.
#include "tests/fuzz/FuzzCheck.h"

#include "platform/data/wire/WireJson.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QVariant>

namespace {

// Runs a decoder; a refusal must be a BadRequest with a message.
template <typename Decode>
bool decodes(Decode decode)
{
    try {
        decode();
        return true;
    } catch (const AppServerError& e) {
        FUZZ_CHECK(e.kind == AppServerErrorKind::BadRequest, "the decoder raises another kind than BadRequest");
        FUZZ_CHECK(!e.Message.isEmpty(), "the decoder raises an error without a message");
        return false;
    }
}

// encode(decode(encode(x))) must equal encode(x) for a value x that decoded.
template <typename Encode, typename DecodeValue>
void checkStable(Encode encode, DecodeValue decodeValue, const QJsonValue& json)
{
    QJsonValue first;
    if (!decodes([&] { first = encode(decodeValue(json)); })) return;
    QJsonValue second;
    FUZZ_CHECK(decodes([&] { second = encode(decodeValue(first)); }), "an encoded value does not decode");
    FUZZ_CHECK(first == second, "an encoded value decodes to something else");
}

// Equal as JSON: a number is its value, whether Qt holds it as an integer or as a double (a
// whole double at or beyond 2^53 is written as digits, which read back as an integer).
bool sameJson(const QJsonValue& a, const QJsonValue& b)
{
    if (a.isDouble() && b.isDouble()) {
        const auto exact = [](const QJsonValue& v) {
            return v.toVariant().typeId() == QMetaType::LongLong ? static_cast<long double>(v.toInteger())
                                                                 : static_cast<long double>(v.toDouble());
        };
        return exact(a) == exact(b);
    }
    if (a.isObject() && b.isObject()) {
        const QJsonObject x = a.toObject(), y = b.toObject();
        if (x.keys() != y.keys()) return false;
        for (auto it = x.begin(); it != x.end(); ++it)
            if (!sameJson(it.value(), y.value(it.key()))) return false;
        return true;
    }
    if (a.isArray() && b.isArray()) {
        const QJsonArray x = a.toArray(), y = b.toArray();
        if (x.size() != y.size()) return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!sameJson(x.at(i), y.at(i))) return false;
        return true;
    }
    return a == b;
}

QJsonValue variantForm(const Variant& v) { return wire::variantToJson(v); }
QJsonValue variantsForm(const QVector<Variant>& v) { return wire::variantsToJson(v); }
QJsonValue packetForm(const Packet& p) { return wire::packetToJson(p); }
QJsonValue paramsForm(const QVector<ParamValue>& p) { return wire::paramsToJson(p); }

// read(write(read(bytes))) must write the same bytes as write(read(bytes)).
template <typename Read, typename Write>
void checkMessage(const QByteArray& body, Read read, Write write)
{
    QByteArray first;
    if (!decodes([&] { first = write(read(body)); })) return;
    QByteArray second;
    FUZZ_CHECK(decodes([&] { second = write(read(first)); }), "a written message does not read");
    FUZZ_CHECK(first == second, "a written message reads as another");
}

void checkMessages(const QByteArray& body)
{
    checkMessage(body, wire::readRecordsRequest,
                 [](const wire::RecordsRequest& r) { return wire::recordsRequest(r.provider, r.commandText, r.params); });
    checkMessage(body, wire::readInvokeRequest, [](const wire::InvokeRequest& r) { return wire::invokeRequest(r.method, r.args); });
    checkMessage(body, wire::readRecordsAnswer, wire::recordsAnswer);
    checkMessage(body, wire::readInvokeAnswer, [](const wire::InvokeAnswer& a) { return wire::invokeAnswer(a.result, a.args, a.changed); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    checkMessages(body);

    QJsonObject message;
    if (!decodes([&] { message = wire::parseObject(body); })) return 0;

    checkStable(variantForm, wire::variantFromJson, message);
    checkStable(packetForm, wire::packetFromJson, message);
    for (auto it = message.begin(); it != message.end(); ++it) {
        const QJsonValue member = it.value();
        checkStable(variantForm, wire::variantFromJson, member);
        checkStable(variantsForm, wire::variantsFromJson, member);
        checkStable(packetForm, wire::packetFromJson, member);
        checkStable(paramsForm, wire::paramsFromJson, member);
        decodes([&] { (void)wire::requireString(message, it.key().toUtf8().constData()); });
    }
    FUZZ_CHECK(sameJson(wire::parseObject(wire::serialize(message)), message), "a decoded object does not survive serialising");
    return 0;
}
