#include "tools/sandbox_filter.h"

#include <fcntl.h>
#include <linux/fscrypt.h>
#include <seccomp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace tools {
namespace {

// Refused calls end with ENOSYS, which a program takes for a kernel without
// them and falls back from, where it can.
const uint32_t kRefused = SCMP_ACT_ERRNO(ENOSYS);

// A memory folder keeps extended attributes in kernel memory that its byte
// size never counts, so writing one is refused as a file system without them
// refuses it: cp, tar and Python's copy2 expect EOPNOTSUPP and copy on.
const uint32_t kNoAttributes = SCMP_ACT_ERRNO(EOPNOTSUPP);

// sendfile gets the answer it gives for two descriptors it cannot copy
// between: Python's shutil, libuv (node's fs.copyFile) and the rest then read
// and write instead, where ENOSYS would fail node's copy.
const uint32_t kNoSendfile = SCMP_ACT_ERRNO(EINVAL);

// What a file system without encryption answers the ioctl that adds a key.
const uint32_t kNoEncryption = SCMP_ACT_ERRNO(EOPNOTSUPP);

// setxattrat, which libseccomp 2.5 does not name yet: its number is the same
// on every architecture of the common call table.
#if defined(__NR_setxattrat)
constexpr int kSetxattrat = __NR_setxattrat;
#else
constexpr int kSetxattrat = 463;
#endif

// The exported program, read back through a pipe: it is a few dozen records,
// far less than a pipe holds, and a larger one fails the write rather than
// blocking it.
std::optional<std::string> exported(const scmp_filter_ctx filter) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return std::nullopt;
  const bool written = seccomp_export_bpf(filter, ends[1]) == 0;
  ::close(ends[1]);
  std::string program;
  char buffer[4096];
  for (ssize_t n; written && (n = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      program.clear();
      break;
    }
    program.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(ends[0]);
  if (program.empty()) return std::nullopt;
  return program;
}

std::optional<std::string> built(const scmp_filter_ctx filter) {
  if (seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, kRefused) != 0) return std::nullopt;
  // Only the calls that make such memory are refused: the sandbox has an IPC
  // namespace of its own, so a System V object that none of them made is one
  // that no other call can reach. Semaphores of System V are refused with the
  // rest (a set of the most it may hold costs the kernel megabytes); the
  // POSIX ones that programs use live in /dev/shm, a folder of bounded size.
  // ipc is no call of x86-64 (its rule there matches nothing), but it is of the
  // architectures where System V comes only through it.
  for (const int call : {SCMP_SYS(memfd_create), SCMP_SYS(memfd_secret), SCMP_SYS(shmget), SCMP_SYS(msgget),
                         SCMP_SYS(semget), SCMP_SYS(ipc)}) {
    if (seccomp_rule_add(filter, kRefused, call, 0) != 0) return std::nullopt;
  }
  // io_uring is refused whole: its rings carry attribute writes (and every
  // other file call) past this filter.
  for (const int call : {SCMP_SYS(io_uring_setup), SCMP_SYS(io_uring_enter), SCMP_SYS(io_uring_register)}) {
    if (seccomp_rule_add(filter, kRefused, call, 0) != 0) return std::nullopt;
  }
  // inotify and fanotify are refused whole: the events that an instance or a
  // group leaves unread wait in kernel memory, up to 16384 for each, and the
  // bound on instances and groups is a user's (128 of each), not the
  // sandbox's. Programs that watch files (tail -f) look again instead.
  for (const int call : {SCMP_SYS(inotify_init), SCMP_SYS(inotify_init1), SCMP_SYS(fanotify_init)}) {
    if (seccomp_rule_add(filter, kRefused, call, 0) != 0) return std::nullopt;
  }
  for (const int call : {SCMP_SYS(setxattr), SCMP_SYS(lsetxattr), SCMP_SYS(fsetxattr), kSetxattrat}) {
    if (seccomp_rule_add(filter, kNoAttributes, call, 0) != 0) return std::nullopt;
  }
  // A pipe counts 4 KiB for each of its slots, and holds no more of its own;
  // these calls put in a slot a page that is not the pipe's, which the slot
  // keeps whole whatever it counts: vmsplice a page of the caller's memory (a
  // transparent huge page of 2 MiB once it is unmapped), splice and sendfile
  // a page of a file's cache (a large folio of a system file) or of a
  // socket's buffer (a fragment of 32 KiB). So nothing but a write fills a
  // pipe inside. tee stays: it copies slots between pipes, and each copy
  // counts as a slot of its own.
  for (const int call : {SCMP_SYS(vmsplice), SCMP_SYS(splice)}) {
    if (seccomp_rule_add(filter, kRefused, call, 0) != 0) return std::nullopt;
  }
  if (seccomp_rule_add(filter, kNoSendfile, SCMP_SYS(sendfile), 0) != 0) return std::nullopt;
  // Linux AIO contexts count against fs.aio-nr, a count of the whole host
  // (65536 by default), so one program inside would leave none to the
  // host's databases and virtual machines; glibc's POSIX AIO uses threads
  // instead. Landlock keeps a rule in kernel memory for each file that each
  // ruleset names, so a few million of them cost the host hundreds of MiB
  // that no process's resident size shows, and a bpf map takes as much as it
  // asks for wherever the host lets unprivileged users make one.
  for (const int call : {SCMP_SYS(io_setup), SCMP_SYS(io_destroy), SCMP_SYS(io_submit), SCMP_SYS(io_cancel),
                         SCMP_SYS(io_getevents), SCMP_SYS(io_pgetevents), SCMP_SYS(landlock_create_ruleset),
                         SCMP_SYS(landlock_add_rule), SCMP_SYS(landlock_restrict_self), SCMP_SYS(bpf)}) {
    if (seccomp_rule_add(filter, kRefused, call, 0) != 0) return std::nullopt;
  }
  // Keys: every process inside holds the agent's session keyring, and a
  // program of the agent's own user its user keyrings too, so each could
  // read, search or link into them and leave a key there for the next
  // call's program. No ordinary program inside needs a key, so the calls
  // that reach one are refused whole, as on a kernel without keys. A key
  // for a file system's encryption, which an ordinary user may add where the
  // file system keeps them, stays with the file system after the call: that
  // ioctl is answered as on a file system without encryption. The kernel
  // takes an ioctl's request as 32 bits, so only those are compared.
  for (const int call : {SCMP_SYS(add_key), SCMP_SYS(request_key), SCMP_SYS(keyctl)}) {
    if (seccomp_rule_add(filter, kRefused, call, 0) != 0) return std::nullopt;
  }
  if (seccomp_rule_add(filter, kNoEncryption, SCMP_SYS(ioctl), 1,
                       SCMP_A1(SCMP_CMP_MASKED_EQ, 0xffffffffu, FS_IOC_ADD_ENCRYPTION_KEY)) != 0) {
    return std::nullopt;
  }
  // A perf event's ring is memory that the kernel pins, counted in no
  // process's resident size and bounded only by a user's share and each
  // process's locked-memory limit; nothing ordinary inside measures the
  // machine's events.
  if (seccomp_rule_add(filter, kRefused, SCMP_SYS(perf_event_open), 0) != 0) return std::nullopt;
  return exported(filter);
}

}  // namespace

std::optional<std::string> sandbox_filter() {
  // Only the native architecture is in the filter: libseccomp answers every
  // other one, x32's calls on x86-64 included, with the bad-architecture
  // action.
  const scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
  if (filter == nullptr) return std::nullopt;
  std::optional<std::string> program = built(filter);
  seccomp_release(filter);
  return program;
}

}  // namespace tools
