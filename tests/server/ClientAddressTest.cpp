// The client address behind a trusted proxy: only a trusted peer's X-Forwarded-For counts, and
// of it only the last address (the one that proxy appended); anything unreadable falls back to
// the peer. Addresses compare in canonical form.
#include "server/ClientAddress.h"

#include <gtest/gtest.h>

namespace {

TEST(ClientAddressTest, OnlyATrustedProxysLastForwardedAddressCounts)
{
    const TrustedProxies proxies({"127.0.0.1", "::ffff:10.1.1.1", "not an address"});
    struct Case {
        const char* peer;
        std::vector<std::string_view> forwardedFor;  // the fields, in the order they came
        const char* client;
    };
    const Case cases[] = {
        {"127.0.0.1", {}, "127.0.0.1"},
        {"127.0.0.1", {""}, "127.0.0.1"},
        {"127.0.0.1", {"10.0.0.7"}, "10.0.0.7"},
        {"127.0.0.1", {"6.6.6.6, 10.0.0.7"}, "10.0.0.7"},     // the client's own claim comes first
        {"127.0.0.1", {"6.6.6.6", "10.0.0.7"}, "10.0.0.7"},   // in a field of its own too (haproxy adds one)
        {"127.0.0.1", {"10.0.0.7 ,  ::ffff:10.0.0.8 "}, "10.0.0.8"},
        {"127.0.0.1", {"10.0.0.7, garbage"}, "127.0.0.1"},
        {"10.1.1.1", {"2001:db8::1"}, "2001:db8::1"},         // trusted in its mapped form
        {"10.0.0.9", {"10.0.0.7"}, "10.0.0.9"},               // not a trusted proxy: ignored
    };
    for (const Case& c : cases) {
        std::string fields;
        for (std::string_view f : c.forwardedFor) fields += std::string(f) + " | ";
        EXPECT_EQ(proxies.client(c.peer, c.forwardedFor), c.client) << c.peer << " / " << fields;
    }
    EXPECT_TRUE(proxies.contains("::ffff:127.0.0.1"));
    EXPECT_FALSE(proxies.contains("127.0.0.2"));
    EXPECT_FALSE(TrustedProxies().contains("127.0.0.1"));
}

}  // namespace
