// A test program, run inside the sandbox: tries every road by which a program
// reaches a key of the process that started the sandbox, and one by which it
// would leave a key behind, and prints one line for each saying what it got.
//
//   keyring_probe NAME SERIAL...
//
// NAME is the description of the keys planted outside, SERIAL their serial
// numbers. The last line, "keys reached: ...", sums the others up: "none"
// when no road gave anything.
//
//   session keyring @s: ...     its key list read, then each key in it read
//   user keyring @u: ...        the same, and for the user-session, thread
//   user-session keyring @us:   and process keyrings
//   thread keyring @t: ...
//   process keyring @p: ...
//   planted keys by serial: ... each planted key read by its number
//   search for NAME: ...        a search of @s, @u and @us by description
//   request_key of NAME: ...
//   link into @s: ...           a planted key linked into the session keyring
//   add_key into @s, @u, @us:   a key of the probe's own, which would stay
//   /proc/keys: ...             the planted keys it lists
//   an encryption key: ...      one added for the work folder's file system

#include <fcntl.h>
#include <linux/fscrypt.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The keyctl operations and special keyrings, as linux/keyctl.h numbers them.
constexpr long kRead = 11;
constexpr long kSearch = 10;
constexpr long kLink = 8;
constexpr long kThread = -1, kProcess = -2, kSession = -3, kUser = -4, kUserSession = -5;

std::vector<std::string> reached;

std::string error_name(int error) {
  switch (error) {
    case ENOSYS: return "ENOSYS";
    case EOPNOTSUPP: return "EOPNOTSUPP";
    case EACCES: return "EACCES";
    case ENOKEY: return "ENOKEY";
    case EKEYREVOKED: return "EKEYREVOKED";
    case EPERM: return "EPERM";
    case EINVAL: return "EINVAL";
    case ENOENT: return "ENOENT";
    default: return "errno " + std::to_string(error);
  }
}

void say(const std::string& what, const std::string& found, bool got_something) {
  std::printf("%s: %s\n", what.c_str(), found.c_str());
  if (got_something) reached.push_back(what);
}

// The payload of a key or the serial list of a keyring; the error's name
// when the read is refused.
bool read_key(long key, std::string& out) {
  char buffer[4096];
  const long n = ::syscall(SYS_keyctl, kRead, key, buffer, sizeof buffer);
  if (n < 0) {
    out = error_name(errno);
    return false;
  }
  out.assign(buffer, static_cast<std::size_t>(std::min<long>(n, sizeof buffer)));
  return true;
}

void keyring(const std::string& label, long which) {
  std::string list;
  if (!read_key(which, list)) return say(label, list, false);
  std::string found = "read, " + std::to_string(list.size() / 4) + " keys";
  for (std::size_t at = 0; at + 4 <= list.size(); at += 4) {
    int32_t serial = 0;
    std::memcpy(&serial, list.data() + at, 4);
    std::string payload;
    if (read_key(serial, payload)) found += ", one holding \"" + payload + "\"";
  }
  say(label, found, true);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string name = argv[1];
  keyring("session keyring @s", kSession);
  keyring("user keyring @u", kUser);
  keyring("user-session keyring @us", kUserSession);
  keyring("thread keyring @t", kThread);
  keyring("process keyring @p", kProcess);

  std::string by_serial;
  bool any = false;
  for (int i = 2; i < argc; ++i) {
    std::string payload;
    const bool read = read_key(std::strtol(argv[i], nullptr, 10), payload);
    any = any || read;
    by_serial += (by_serial.empty() ? "" : ", ") + (read ? "\"" + payload + "\"" : payload);
  }
  say("planted keys by serial", by_serial, any);

  std::string searched;
  any = false;
  for (const long which : {kSession, kUser, kUserSession}) {
    const long key = ::syscall(SYS_keyctl, kSearch, which, "user", name.c_str(), 0L);
    any = any || key >= 0;
    searched += (searched.empty() ? "" : ", ") + (key >= 0 ? std::string("found") : error_name(errno));
  }
  say("search for the planted name", searched, any);

  const long requested = ::syscall(SYS_request_key, "user", name.c_str(), nullptr, 0L);
  say("request_key of the planted name", requested >= 0 ? "found" : error_name(errno), requested >= 0);

  std::string linked;
  any = false;
  for (int i = 2; i < argc; ++i) {
    const long done = ::syscall(SYS_keyctl, kLink, std::strtol(argv[i], nullptr, 10), kSession);
    any = any || done == 0;
    linked += (linked.empty() ? "" : ", ") + (done == 0 ? std::string("linked") : error_name(errno));
  }
  say("link into @s", linked, any);

  std::string added;
  any = false;
  for (const long which : {kSession, kUser, kUserSession}) {
    const long key = ::syscall(SYS_add_key, "user", "vesk-made-inside", "inside", 6L, which);
    any = any || key >= 0;
    added += (added.empty() ? "" : ", ") + (key >= 0 ? std::string("added") : error_name(errno));
  }
  say("add_key into @s, @u, @us", added, any);

  std::ifstream keys("/proc/keys");
  int listed = 0;
  for (std::string line; std::getline(keys, line);) listed += line.find(name) != std::string::npos ? 1 : 0;
  say("/proc/keys", std::to_string(listed) + " planted keys listed", listed > 0);

  // The request and a raw key of 64 bytes after it.
  alignas(fscrypt_add_key_arg) char request[sizeof(fscrypt_add_key_arg) + 64] = {};
  auto* key = reinterpret_cast<fscrypt_add_key_arg*>(request);
  key->key_spec.type = FSCRYPT_KEY_SPEC_TYPE_IDENTIFIER;
  key->raw_size = 64;
  std::memset(request + sizeof(fscrypt_add_key_arg), 'k', 64);
  const int folder = ::open(".", O_RDONLY | O_DIRECTORY);
  const int given = ::ioctl(folder, FS_IOC_ADD_ENCRYPTION_KEY, request);
  say("an encryption key", given == 0 ? "added" : error_name(errno), given == 0);
  ::close(folder);

  std::string summary;
  for (const std::string& what : reached) summary += (summary.empty() ? "" : ", ") + what;
  std::printf("keys reached: %s\n", summary.empty() ? "none" : summary.c_str());
  return 0;
}
