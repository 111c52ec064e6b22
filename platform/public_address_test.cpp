#include "platform/public_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

bool public_address(const std::string& text) {
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  // IPv4 is tried first, so dotted text never reaches the IPv6 parse. The family is set after a
  // successful parse because is_public_address looks only at sa_family and the address bytes.
  if (inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    return is_public_address(reinterpret_cast<const sockaddr*>(&v4));
  }
  if (inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    return is_public_address(reinterpret_cast<const sockaddr*>(&v6));
  }
  // Text that neither family parses fails the test outright instead of counting as a row's result.
  ADD_FAILURE() << "no address: " << text;
  return true;
}

TEST(IsPublicAddress, Table) {
  struct Row {
    const char* address;
    bool expected;
  };
  const Row rows[] = {
      {"93.184.216.34", true},      {"8.8.8.8", true},          {"127.0.0.1", false},
      {"127.255.255.254", false},   {"0.0.0.0", false},         {"0.1.2.3", false},
      {"10.0.0.1", false},          {"172.16.0.1", false},      {"172.31.255.255", false},
      {"172.32.0.1", true},         {"172.15.255.255", true},   {"192.168.1.1", false},
      {"192.169.0.1", true},        {"169.254.169.254", false}, {"100.64.0.1", false},
      {"100.128.0.1", true},        {"11.0.0.1", true},         {"2606:4700::1111", true},
      {"::1", false},               {"::", false},              {"fe80::1", false},
      {"febf::1", false},           {"fec0::1", false},         {"fc00::1", false},
      {"fdff:ffff::1", false},      {"fe00::1", true},          {"::ffff:127.0.0.1", false},
      {"::ffff:10.1.2.3", false},   {"::ffff:93.184.216.34", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.address);
    EXPECT_EQ(public_address(row.address), row.expected);
  }
  sockaddr unix_family{};
  unix_family.sa_family = AF_UNIX;
  EXPECT_FALSE(is_public_address(&unix_family));
  EXPECT_FALSE(is_public_address(nullptr));
}

}  // namespace
}  // namespace platform
