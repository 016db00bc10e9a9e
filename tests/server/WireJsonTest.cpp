// The wire's JSON: every variant kind, packet and message survives the trip through bytes, texts
// with quotes, control characters and non-Latin letters included, and what cannot travel or is
// malformed is refused by name.
#include "platform/data/wire/WireJson.h"

#include "server/HttpRoutes.h"

#include <QJsonDocument>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <malloc.h>

namespace {

// Goes through JSON values in memory, with no bytes written or read, so escaping and number syntax
// are not exercised here; the tests below that build whole messages cover those.
Variant roundTrip(const Variant& v) { return wire::variantFromJson(wire::variantToJson(v)); }

TEST(WireJsonTest, EveryKindKeepsItsKindAndValue)
{
    // Holds the characters JSON must escape (quote, backslash, controls such as \x01), letters of
    // two and three UTF-8 bytes, and one beyond the 16-bit range, which a QString keeps as a
    // surrogate pair.
    const QString awkward = QStringLiteral("comillas \" barra \\ fin\r\n\t\x01 ñandú 日本 \U0001F600");
    // The limits of the integer kinds sit beside values that a detour through double would spoil:
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold, and 5e-324 is the
    // smallest one above zero. The byte array is given its length, 5, because the zero byte inside
    // would otherwise end it after "BM".
    const Variant cases[] = {
        Variant(),
        Variant::Null(),
        Variant::fromSmallInt(-32768),
        Variant::fromInteger(2147483647),
        Variant::fromShortInt(-128),
        Variant::fromByte(255),
        Variant::fromWord(65535),
        Variant::fromLongWord(4294967295u),
        Variant::fromInt64(std::numeric_limits<int64_t>::min()),
        Variant::fromUInt64(9007199254740993ull),
        Variant::fromUInt64(9223372036854775808ull),  // above the signed range
        Variant::fromUInt64(std::numeric_limits<uint64_t>::max()),
        Variant::fromSingle(0.1f),
        Variant::fromDouble(0.1),
        Variant::fromDouble(-1.5e300),
        Variant::fromDouble(5e-324),
        Variant::fromCurrency(1234.5678),
        Variant::fromDate(45292.75),
        Variant(true),
        Variant(false),
        Variant(awkward),
        Variant::fromString(QStringLiteral("ole"), varOleStr),
        Variant::fromString(QString(), varString),
        Variant::fromBytes(QByteArray("BM\0\xff\x10", 5)),
        Variant::array({Variant::fromDate(45292), Variant("C"), Variant::fromDouble(0), Variant::array({Variant::Null()})}),
    };
    for (const Variant& v : cases) {
        const Variant back = roundTrip(v);
        // The kind is compared apart from the value, so a number that comes back equal but as
        // another kind fails here, whatever operator== makes of the difference.
        EXPECT_EQ(back.vt(), v.vt()) << Variant::kindName(v.vt()).toStdString();
        EXPECT_EQ(back, v) << Variant::kindName(v.vt()).toStdString();
    }
    // Text and bytes are also compared as plain Qt values, so this check does not rest on how
    // Variant defines equality.
    EXPECT_EQ(roundTrip(Variant(awkward)).toString(), awkward);
    EXPECT_EQ(roundTrip(Variant::fromBytes(QByteArray("BM\0\xff\x10", 5))).toBytes(), QByteArray("BM\0\xff\x10", 5));
    // NaN differs even from itself, so it cannot go in the table above, where EXPECT_EQ would fail
    // on a perfect copy. JSON has no number for NaN or infinity either, so both need a form of
    // their own on the wire.
    EXPECT_TRUE(std::isnan(roundTrip(Variant::fromDouble(std::nan(""))).toDouble()));
    EXPECT_EQ(roundTrip(Variant::fromDouble(-INFINITY)).toDouble(), -INFINITY);
}

TEST(WireJsonTest, UnsignedValuesAboveTheSignedRangeTravelInMessages)
{
    const QVector<Variant> args{Variant::fromUInt64(std::numeric_limits<uint64_t>::max()), Variant::fromUInt64(1ull << 63)};
    const QByteArray request = wire::invokeRequest("m", args);
    // The value travels as quoted decimal digits. Written as a bare number, 18446744073709551615
    // would be rounded to 2^64 by any reader that keeps JSON numbers as doubles.
    EXPECT_TRUE(request.contains(R"({"t":21,"v":"18446744073709551615"})")) << request.toStdString();
    EXPECT_EQ(wire::readInvokeRequest(request).args, args);
    // The answer is checked as well as the request, with 2^63, the first value a signed 64-bit
    // integer cannot hold, as its result.
    EXPECT_EQ(wire::readInvokeAnswer(wire::invokeAnswer(args[1], args)).result, args[1]);
}

TEST(WireJsonTest, MessagesReadBackWhole)
{
    Packet p;
    p.fields = {{"NOM", TFieldType::ftString, 25, true, true}, {"VAL", TFieldType::ftFloat, 0, false, false},
                {"BMP", TFieldType::ftBlob, 0, false, false}};
    // The second row puts nulls in a text and a blob column, so a null has to come back as null
    // and not as an empty text or an empty byte array.
    p.rows = {{Variant("A \"B\""), Variant::fromDouble(1.25), Variant::fromBytes("xyz")},
              {Variant::Null(), Variant::fromDouble(-0.5), Variant::Null()}};
    const QJsonObject answer = wire::parseObject(wire::recordsAnswer(p));
    const Packet back = wire::packetFromJson(answer.value("packet"));
    ASSERT_EQ(back.fields.size(), 3);
    EXPECT_EQ(back.fields[0].name, QStringLiteral("NOM"));
    EXPECT_EQ(back.fields[0].size, 25);
    EXPECT_TRUE(back.fields[0].fixed && back.fields[0].required);
    EXPECT_EQ(back.fields[2].type, TFieldType::ftBlob);
    EXPECT_EQ(back.rows, p.rows);
    // The bytes from recordsAnswer and the object from packetToJson must describe the packet
    // alike; a change to the form made in only one of them fails here. Objects compare by content,
    // so member order does not matter.
    EXPECT_EQ(wire::packetToJson(p), answer.value("packet").toObject());

    const QVector<ParamValue> params{{"CODEMPR", TFieldType::ftSmallint, Variant::fromSmallInt(1)},
                                     {"FECINIC", TFieldType::ftDate, Variant::fromDate(45292)}};
    const QJsonObject request = wire::parseObject(wire::recordsRequest("DtsPTemporal", "select 1\r\n", params));
    EXPECT_EQ(wire::requireString(request, "provider"), QStringLiteral("DtsPTemporal"));
    EXPECT_EQ(wire::requireString(request, "commandText"), QStringLiteral("select 1\r\n"));
    const QVector<ParamValue> paramsBack = wire::paramsFromJson(request.value("params"));
    ASSERT_EQ(paramsBack.size(), 2);
    EXPECT_EQ(paramsBack[1].type, TFieldType::ftDate);
    // A parameter carries its declared field type and its value's own kind separately, and both
    // must survive: 45292 read back as a plain number would keep its value but no longer be a
    // date.
    EXPECT_EQ(paramsBack[1].value.vt(), uint16_t(varDate));
    // With no command text the member is left out rather than sent empty, so a reader of this
    // message must accept its absence.
    EXPECT_FALSE(wire::parseObject(wire::recordsRequest("DtsPNmParco", {}, {})).contains("commandText"));

    // An array, an empty variant and an empty text stand side by side, since the last two are
    // easily confused once written as JSON.
    const QVector<Variant> args{Variant::array({Variant("x")}), Variant(), Variant(QString())};
    const QJsonObject invoke = wire::parseObject(wire::invokeRequest("PNmDiasTrabajados", args));
    EXPECT_EQ(wire::variantsFromJson(invoke.value("args")), args);
    const QJsonObject result = wire::parseObject(wire::invokeAnswer(Variant(), args));
    EXPECT_TRUE(wire::variantFromJson(result.value("result")).isEmpty());

    // Only the changed arguments travel back; a by-value session text with a password does not.
    const QVector<Variant> called{Variant("programa"), Variant("usuario clave 1T"), Variant("A"), Variant("demo")};
    // The list holds positions in the argument list, counted from 0: only "demo" (3) and "A" (2)
    // are written, and the text at position 1 stays behind.
    const QByteArray echoed = wire::invokeAnswer(Variant(), called, QVector<int>{3, 2});
    EXPECT_FALSE(echoed.contains("clave"));
    const wire::InvokeAnswer changedOnly = wire::readInvokeAnswer(echoed);
    EXPECT_EQ(changedOnly.changed, (QVector<int>{3, 2}));
    // The reader fills the positions that did not travel with empty variants, so the list keeps
    // its four places and an index into the call's arguments still fits. The order 3, 2 is kept as
    // given, not sorted.
    EXPECT_EQ(changedOnly.args, (QVector<Variant>{Variant(), Variant(), Variant("A"), Variant("demo")}));
    // Without a list of changes the member is absent, which a caller can tell from a list that is
    // present but empty.
    EXPECT_FALSE(wire::readInvokeAnswer(wire::invokeAnswer(Variant(), called)).changed.has_value());
    // With one argument the only valid position is 0. The cases try one past the end, a negative,
    // a fraction that truncating would turn into 0, and the right digit given as text.
    for (const char* bad : {R"({"result":{"t":0},"args":[{"t":0}],"changed":[1]})",
                            R"({"result":{"t":0},"args":[{"t":0}],"changed":[-1]})",
                            R"({"result":{"t":0},"args":[{"t":0}],"changed":[0.5]})",
                            R"({"result":{"t":0},"args":[{"t":0}],"changed":["0"]})"})
        EXPECT_THROW(wire::readInvokeAnswer(bad), AppServerError) << bad;
}

TEST(WireJsonTest, WhatCannotTravelOrIsMalformedIsRefused)
{
    // A value with no wire form is refused while writing, so the sender learns of it before any
    // message exists.
    EXPECT_THROW(wire::variantToJson(Variant::withKind(varDispatch, Variant())), AppServerError);
    const char* malformed[] = {
        R"({"t":2,"v":40000})", R"({"t":2,"v":1.5})",      R"({"t":11,"v":1})",  R"({"t":999})",
        R"({"t":8209,"v":"***"})", R"({"t":20,"v":"12x"})", R"({"v":1})",        R"({"t":8204,"v":{}})",
    };
    for (const char* text : malformed) {
        // Each entry must stay well-formed JSON. Qt's reader turns broken text into an empty
        // object, which is refused for having no "t", so a typo in an entry would pass without
        // testing what the entry is for.
        const QJsonObject o = QJsonDocument::fromJson(text).object();
        EXPECT_THROW(wire::variantFromJson(o), AppServerError) << text;
    }
    EXPECT_THROW(wire::parseObject("[1]"), AppServerError);
    EXPECT_THROW(wire::parseObject("{\"a\":"), AppServerError);
    // One field but a row with no values: a row must have as many values as the packet has fields.
    EXPECT_THROW(wire::packetFromJson(QJsonDocument::fromJson(R"({"fields":[{"name":"a","type":"string"}],"rows":[[]]})").object()),
                 AppServerError);
}

TEST(WireJsonTest, ByteReaderTakesMembersInAnyOrderAndEscapes)
{
    const wire::InvokeAnswer answer = wire::readInvokeAnswer(
        R"( {"args":[{"v":"\u00f1and\u00fa \ud83d\ude00 \"q\"\\\/\n","t":258},{"t":5,"v":-1.5e-3}],)"
        R"("extra":{"a":[1,2,{"b":null}],"c":true},"result":{"t":0}} )");
    ASSERT_EQ(answer.args.size(), 2);
    EXPECT_EQ(answer.args[0].toString(), QStringLiteral("ñandú \U0001F600 \"q\"\\/\n"));
    EXPECT_EQ(answer.args[1].toDouble(), -1.5e-3);
    EXPECT_TRUE(answer.result.isEmpty());
    // A lone surrogate escape becomes the replacement character rather than breaking the text.
    EXPECT_EQ(wire::readInvokeRequest(R"({"method":"x","args":[{"t":258,"v":"a\ud800b"}]})").args[0].toString(),
              QStringLiteral("a\uFFFDb"));

    // A command text that is not a string reads as no command, while a provider that is not a
    // string is refused, as the next test shows with {"provider":1}.
    const wire::RecordsRequest request = wire::readRecordsRequest(R"({"params":[],"commandText":7,"provider":"DtsPNmParco"})");
    EXPECT_EQ(request.provider, QStringLiteral("DtsPNmParco"));
    EXPECT_TRUE(request.commandText.isEmpty());
}

TEST(WireJsonTest, ByteReaderRefusesWhatIsNotAMessage)
{
    // Nesting this deep would exhaust the stack of a reader that calls itself for each level
    // without a limit. The second text is built of well-formed array variants, so depth is the
    // only thing wrong with it.
    const std::string deep = R"({"method":"x","args":[)" + std::string(100000, '[') + std::string(100000, ']') + "]}";
    std::string nested;
    for (int i = 0; i < 5000; ++i) nested += R"({"t":8204,"v":[)";
    for (int i = 0; i < 5000; ++i) nested += "]}";
    const std::string deepVariant = R"({"method":"x","args":[)" + nested + "]}";
    // The raw string literals pass their backslashes on to the JSON reader. The case with a line
    // break inside a text is an ordinary literal instead, because there the message must hold the
    // control character itself, which JSON forbids unescaped.
    const std::string cases[] = {
        "",
        "{",
        "{}",
        "[]",
        R"({"provider":1})",
        R"({"provider":"x"} x)",
        R"({"provider":"x",})",
        R"({"provider":"x" "params":[]})",
        R"({"provider":"x","params":[{"name":"a","value":{"t":2,"v":01}}]})",
        R"({"provider":"x","params":[{"name":"a","value":{"t":2,"v":1.}}]})",
        R"({"provider":"x","params":[{"name":"a"}]})",
        R"({"provider":"x","params":{}})",
        R"({"provider":"x\q"})",
        "{\"provider\":\"x\ny\"}",
        R"({"provider":"x\u12"})",
        R"({"provider":"x","extra":tru})",
        R"({"provider":"x","extra":nul})",
        R"({"provider":"x","extra":)" + std::string(100000, '['),
    };
    for (const std::string& c : cases) {
        // Only the first 80 characters are shown on failure, as the last case is over 100,000
        // long.
        EXPECT_THROW(wire::readRecordsRequest(QByteArray::fromStdString(c)), AppServerError) << c.substr(0, 80);
    }
    EXPECT_THROW(wire::readInvokeRequest(QByteArray::fromStdString(deep)), AppServerError);
    EXPECT_THROW(wire::readInvokeRequest(QByteArray::fromStdString(deepVariant)), AppServerError);
    // The reverse of the mismatch in the earlier test: a value in a row where the packet declares
    // no fields.
    EXPECT_THROW(wire::readRecordsAnswer(R"({"packet":{"fields":[],"rows":[[{"t":0}]]}})"), AppServerError);
    EXPECT_THROW(wire::readInvokeAnswer(R"({"args":[]})"), AppServerError);
}

// Login, logout and error bodies: written as before to the byte, read by the same reader as the
// other messages, so the same text reads the same everywhere and the same damage is refused.
TEST(WireJsonTest, LoginAndErrorBodiesReadThroughTheMessageReader)
{
    const QString password = QStringLiteral("c\"l\\a\nv€ \U0001F600");
    const QByteArray login = wire::serialize({{QStringLiteral("user"), QStringLiteral("demo")}, {QStringLiteral("password"), password}});
    EXPECT_EQ(login, QByteArray(R"({"password":"c\"l\\a\nv€ 😀","user":"demo"})"));
    const QJsonObject credentials = wire::parseObject(login);
    EXPECT_EQ(wire::requireString(credentials, "user"), QStringLiteral("demo"));
    EXPECT_EQ(wire::requireString(credentials, "password"), password);
    EXPECT_EQ(wire::requireString(wire::parseObject(R"( {"session" : "a1\u00e9"} )"), "session"), QStringLiteral("a1é"));

    const QByteArray error = wire::serialize(wire::errorToJson(AppServerErrorKind::Unauthorized, QStringLiteral("Usuario o clave no válidos")));
    EXPECT_EQ(error, QByteArray(R"({"error":{"kind":"Unauthorized","message":"Usuario o clave no válidos"}})"));
    const QJsonObject body = wire::parseObject(error).value(QLatin1String("error")).toObject();
    EXPECT_EQ(body.value(QLatin1String("kind")).toString(), QStringLiteral("Unauthorized"));
    EXPECT_EQ(body.value(QLatin1String("message")).toString(), QStringLiteral("Usuario o clave no válidos"));

    // Members of any kind read as Qt's own reader gives them: integers stay integers.
    const QJsonObject values = wire::parseObject(R"({"i":9007199254740993,"d":-1.5e3,"b":false,"n":null,"a":[{},[]],"i":2})");
    EXPECT_EQ(values.value(QLatin1String("i")).toInteger(), 2);  // the last of a repeated member
    EXPECT_EQ(values.value(QLatin1String("d")).toDouble(), -1500.0);
    EXPECT_TRUE(values.value(QLatin1String("n")).isNull());
    EXPECT_EQ(wire::parseObject(R"({"i":9007199254740993})").value(QLatin1String("i")).toInteger(), 9007199254740993LL);
    EXPECT_EQ(wire::parseObject(wire::serialize(values)), values);

    // 1e400 is valid JSON but too large for a double, and the hundred nested arrays are well
    // formed but too deep; the others break the syntax or are not an object.
    const std::string cases[] = {
        "", "[]", "\"x\"", R"({"user":)", R"({"user":"demo"} x)", R"({"user":"demo",})", R"({'user':'demo'})",
        R"({"user":"de\qmo"})", R"({"a":tru})", R"({"a":1e400})", R"({"a":01})", "{\"a\":\"x\ny\"}",
        "{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}",
    };
    for (const std::string& c : cases) {
        // EXPECT_THROW checks only the type of the exception, and the kind matters too, so the
        // error is caught by hand. A text that reads without error reaches ADD_FAILURE.
        try {
            wire::parseObject(QByteArray::fromStdString(c));
            ADD_FAILURE() << "read: " << c.substr(0, 80);
        } catch (const AppServerError& e) {
            EXPECT_EQ(e.kind, AppServerErrorKind::BadRequest) << c.substr(0, 80);
        }
    }
}

// Nesting counts every array and object from the message itself (level 1): 64 levels read,
// 65 are refused, by every reader, wherever the depth is (an ignored member, a variant array).
TEST(WireJsonTest, NestingOfSixtyFourLevelsReadsAndSixtyFiveIsRefused)
{
    // The message object is itself level 1, hence one bracket fewer than levels: 64 gives 63
    // nested arrays. It carries "method", "args" and "provider" together so that each reader finds
    // the members it requires and only depth can decide.
    const auto ignoredMember = [](int levels) {
        return QByteArray(R"({"method":"x","provider":"p","args":[],"extra":)") + QByteArray(levels - 1, '[') + QByteArray(levels - 1, ']') + "}";
    };
    // Variant arrays inside variant arrays: {"t":8204,"v":[...]} is two levels; the message and
    // "args" two more, so `wraps` arrays around {"t":0} are 3 + 2 * wraps levels, and an empty
    // array variant in the middle one more.
    const auto variantArrays = [](int wraps, bool emptyArrayInside) {
        QByteArray inner = emptyArrayInside ? R"({"t":8204,"v":[]})" : R"({"t":0})";
        for (int i = 0; i < wraps; ++i) inner = R"({"t":8204,"v":[)" + inner + "]}";
        return QByteArray(R"({"method":"x","args":[)") + inner + "]}";
    };
    struct Reader {
        const char* name;
        std::function<void(const QByteArray&)> read;
    };
    const Reader readers[] = {
        {"records request", [](const QByteArray& b) { wire::readRecordsRequest(b); }},
        {"invoke request", [](const QByteArray& b) { wire::readInvokeRequest(b); }},
        {"object", [](const QByteArray& b) { wire::parseObject(b); }},
    };
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        EXPECT_NO_THROW(reader.read(ignoredMember(64)));
        EXPECT_THROW(reader.read(ignoredMember(65)), AppServerError);
    }
    // 30 wraps and the empty array make 3 + 60 + 1 = 64 levels; 31 wraps without it make 3 + 62 =
    // 65. Wraps alone give only odd counts, so the empty array is needed to land exactly on the
    // limit.
    EXPECT_NO_THROW(wire::readInvokeRequest(variantArrays(30, true)));
    EXPECT_THROW(wire::readInvokeRequest(variantArrays(31, false)), AppServerError);
}

// Every message cut short, or with one byte changed, at every position: it reads, or it is
// refused as a bad request; nothing else (under the sanitizers: no stray read either).
TEST(WireJsonTest, DamagedMessagesAreReadOrRefusedNeverWorse)
{
    Packet p;
    p.fields = {{"NOM", TFieldType::ftString, 25, true, false}, {"FEC", TFieldType::ftDateTime, 0, false, false}};
    // Ñ takes two bytes in UTF-8, so cuts and changes also fall inside a character, as they do
    // inside the escapes for the quotes and the backslash.
    p.rows = {{Variant(QStringLiteral("ÑOÑO \"x\"\\")), Variant::fromDate(45292.5)}, {Variant::Null(), Variant::Null()}};
    const QVector<Variant> args{Variant::array({Variant::fromDate(45292), Variant("C"), Variant::fromInt64(-5)}), Variant(),
                                Variant::fromBytes("\x01\x02")};
    const QByteArray messages[] = {
        wire::recordsAnswer(p),
        wire::invokeAnswer(Variant(true), args),
        wire::invokeAnswer(Variant(true), args, QVector<int>{2, 1}),
        wire::recordsRequest("DtsPTemporal", "select :A", {{"A", TFieldType::ftInteger, Variant::fromInteger(7)}}),
        wire::invokeRequest("PNmDiasTrabajados", args),
    };
    // Besides JSON's own punctuation these are bytes that can alter a number ('-', '9', 'e'), a
    // zero byte, a letter, and \x80, which in UTF-8 may only continue a character already begun.
    const char replacements[] = {'\0', '"', '\\', '{', '}', '[', ']', ',', ':', '-', '9', 'e', 'x', '\x80'};
    // Each text goes to all four readers, so a message is also tried on readers meant for another
    // kind. An exception of another type is not caught and fails the test; the ASSERT leaves only
    // this lambda, and the loops outside go on.
    auto readAll = [](const QByteArray& bytes) {
        for (int reader = 0; reader < 4; ++reader) {
            try {
                switch (reader) {
                case 0: wire::readRecordsAnswer(bytes); break;
                case 1: wire::readInvokeAnswer(bytes); break;
                case 2: wire::readRecordsRequest(bytes); break;
                default: wire::readInvokeRequest(bytes); break;
                }
            } catch (const AppServerError& e) {
                ASSERT_EQ(int(e.kind), int(AppServerErrorKind::BadRequest)) << e.Message.toStdString();
            }
        }
    };
    for (const QByteArray& m : messages) {
        for (int at = 0; at < m.size(); ++at) {
            readAll(m.left(at));
            for (const char c : replacements) {
                // A fresh copy each time, so exactly one byte differs from the intact message and
                // changes do not add up.
                QByteArray damaged = m;
                damaged[at] = c;
                readAll(damaged);
            }
        }
    }
}


// The memory budget charges a request's parsed form kParsedBytesPerBodyByte times its body; the
// largest requests the module sends (a window of the report's provider reads, the worked days
// of a window) must parse within that.
TEST(WireJsonTest, LargeRequestsParseWithinTheirCharge)
{
    QVector<BatchItem> reads, workedDays;
    // 2048 contracts give 4096 provider reads, two for each contract, and 2048 worked-days calls.
    // The values are many and small, so the memory each parsed item takes weighs heavily against
    // its few bytes of text.
    for (int i = 0; i < 2048; ++i) {
        const QVector<ParamValue> contract{
            {QStringLiteral("CODEMPR"), TFieldType::ftInteger, Variant::fromInteger(1)},
            {QStringLiteral("CODEMPL"), TFieldType::ftFloat, Variant::fromDouble(10000000 + i)},
            {QStringLiteral("NROCONT"), TFieldType::ftString, Variant(QStringLiteral("C%1").arg(i))},
            {QStringLiteral("CODPROV"), TFieldType::ftSmallint, Variant::fromInteger(1)},
            {QStringLiteral("FECINIC"), TFieldType::ftDateTime, Variant::fromDate(45000)},
            {QStringLiteral("FECFINA"), TFieldType::ftDateTime, Variant::fromDate(45030 + i % 30)}};
        reads << BatchItem::records(QStringLiteral("DtsPNmPropa"), contract) << BatchItem::records(QStringLiteral("DtsPNmBasPr"), contract);
        workedDays << BatchItem::invoke(QStringLiteral("PNmDiasTrabajados"),
                                        {Variant::array({Variant::fromDate(45000 + i), Variant::fromDate(45030), Variant(QStringLiteral("C")),
                                                         Variant(QStringLiteral("N")), Variant(QStringLiteral("S")), Variant::fromDouble(0),
                                                         Variant::fromDouble(0)}),
                                         Variant(), Variant(QString())});
    }
    const struct {
        const char* name;
        QVector<BatchItem> items;
    } cases[] = {{"provider reads", reads}, {"worked days", workedDays}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray body = wire::batchRequest(QStringLiteral("0123456789abcdef0123456789abcdef"), c.items);
        const size_t before = mallinfo2().uordblks;
        const wire::BatchRequest parsed = wire::readBatchRequest(body);
        // Measured while parsed is still alive, so the difference includes what the result holds
        // on to. The body was built before the first reading and does not count.
        const size_t taken = mallinfo2().uordblks - before;
        // The count comes first because a reader that dropped items would use less memory and meet
        // the limit for the wrong reason.
        ASSERT_EQ(parsed.items.size(), c.items.size());
        EXPECT_LE(qint64(taken), kParsedBytesPerBodyByte * body.size())
            << "a body of " << body.size() << " bytes parsed into " << taken;
    }
}

}  // namespace
