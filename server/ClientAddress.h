// The address a request comes from, for the per-address connection cap and login throttling.
// Behind a load balancer every connection comes from the balancer: when the peer is one of the
// trusted proxies (--trusted-proxy), the client is the last address of X-Forwarded-For (the one
// the proxy itself appended; earlier ones are the client's own claims), and the proxy's
// connections are not capped per address. Used by HttpService.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TrustedProxies {
public:
    TrustedProxies() = default;
    // Addresses as text; each is normalised, so "::ffff:10.0.0.1" and "10.0.0.1" are one.
    explicit TrustedProxies(const std::vector<std::string>& addresses);

    bool contains(const std::string& peer) const;
    // The client behind peer: the last address of the X-Forwarded-For fields, in the order
    // they came (a proxy appends a field of its own after any the client sent), when peer is
    // trusted and that address is valid; otherwise peer.
    std::string client(const std::string& peer, const std::vector<std::string_view>& forwardedFor) const;

private:
    std::vector<std::string> addresses_;
};

// The address in its canonical text (IPv4-mapped IPv6 as IPv4), or empty when it is none.
std::string canonicalAddress(std::string_view text);
