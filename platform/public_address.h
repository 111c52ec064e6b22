#pragma once
// Whether an address lies outside this machine and its networks, as an
// outside fetch must; checked on the address a connection actually opens to.

struct sockaddr;

namespace platform {

// False for the addresses an outside fetch must never reach: 0.0.0.0/8,
// 127.0.0.0/8, 10.0.0.0/8, 100.64.0.0/10, 172.16.0.0/12, 192.168.0.0/16,
// 169.254.0.0/16, and ::, ::1, fe80::/10, fec0::/10, fc00::/7 (an IPv4 address
// mapped into IPv6 counts as itself). Any other family is refused too.
bool is_public_address(const sockaddr* address);

}  // namespace platform
