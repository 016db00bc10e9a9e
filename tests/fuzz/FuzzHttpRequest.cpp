// Fuzz target for the server's HTTP request reader (framing, header and body limits): any bytes
// end as complete requests, a refusal with status 400 or 413 and a message, or a request still
// incomplete; nothing else, and a body never passes the limit. The outcome must not depend on
// how the bytes were cut into reads: the whole input at once, byte by byte and in pieces of the
// size the first byte gives all read the same requests (pipelined ones too) and end the same way.
#include "tests/fuzz/FuzzCheck.h"

#include "server/HttpRequestReader.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr size_t kBodyLimit = 1024;  // small, so that inputs reach it

struct Outcome {
    std::vector<std::string> requests;  // method, target and body of each complete request
    int refusal = 0;                    // its status, or 0

    bool operator==(const Outcome& other) const { return requests == other.requests && refusal == other.refusal; }
};

Outcome readInPieces(const char* data, size_t size, size_t piece)
{
    HttpRequestReader reader(kBodyLimit);
    Outcome outcome;
    size_t at = 0;
    while (outcome.requests.size() < 32) {
        if (const auto& refusal = reader.refusal()) {
            FUZZ_CHECK(refusal->status == 400 || refusal->status == 413, "a refusal with another status than 400 or 413");
            FUZZ_CHECK(!refusal->message.isEmpty(), "a refusal without a message");
            outcome.refusal = refusal->status;
            break;
        }
        if (reader.complete()) {
            auto& request = reader.request();
            FUZZ_CHECK(request.body().size() <= kBodyLimit, "a body over the limit was read");
            const auto method = request.method_string();
            const auto target = request.target();
            outcome.requests.push_back(std::string(method.data(), method.size()) + ' ' + std::string(target.data(), target.size()) + '\n' +
                                       request.body());
            reader.next();
            continue;
        }
        if (at == size) break;
        const size_t n = std::min(piece, size - at);
        reader.feed(data + at, n);
        at += n;
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const Outcome whole = readInPieces(bytes, size, std::max<size_t>(size, 1));
    FUZZ_CHECK(readInPieces(bytes, size, 1) == whole, "byte by byte the bytes read otherwise");
    if (size > 0) FUZZ_CHECK(readInPieces(bytes, size, size_t(data[0]) % 64 + 1) == whole, "in pieces the bytes read otherwise");
    return 0;
}
