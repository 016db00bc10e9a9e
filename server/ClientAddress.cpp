// Trusted proxies and the client address behind them (ClientAddress.h).
#include "server/ClientAddress.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>

// Reduces addresses to one canonical spelling, both when the trusted list is built and when a peer
// is looked up, so plain string equality decides trust. Only for a trusted peer is the forwarded
// header then read.
std::string canonicalAddress(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    boost::system::error_code ec;
    boost::asio::ip::address address = boost::asio::ip::make_address(std::string(text), ec);
    if (ec) return {};
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
    return address.to_string();
}

TrustedProxies::TrustedProxies(const std::vector<std::string>& addresses)
{
    // Unreadable entries are dropped: a stored empty string would equal the empty result of any
    // unreadable peer and make it trusted.
    for (const std::string& a : addresses)
        if (std::string canonical = canonicalAddress(a); !canonical.empty()) addresses_.push_back(std::move(canonical));
}

bool TrustedProxies::contains(const std::string& peer) const
{
    return std::find(addresses_.begin(), addresses_.end(), canonicalAddress(peer)) != addresses_.end();
}

std::string TrustedProxies::client(const std::string& peer, const std::vector<std::string_view>& forwardedFor) const
{
    // The peer comes back as given here, not in canonical form.
    if (forwardedFor.empty() || !contains(peer)) return peer;
    const std::string_view field = forwardedFor.back();
    const size_t comma = field.rfind(',');
    const std::string last = canonicalAddress(comma == std::string_view::npos ? field : field.substr(comma + 1));
    return last.empty() ? peer : last;
}
