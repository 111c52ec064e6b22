/*
 * Checks the sandbox's system-call filter without loading it. The exported program is run by a
 * small interpreter of classic BPF over a hand-built seccomp_data, so calls of i386, x32 and
 * aarch64 can be asked about on an x86-64 machine. The single test, built only on x86-64, pairs
 * each call, with the ioctl request where it matters, with the action the filter should return:
 * ENOSYS, EOPNOTSUPP, EINVAL or allow. The rows that expect allow (tee, getxattr, other ioctl
 * requests) check that no rule catches more than its calls.
 */
#include "tools/sandbox_filter.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/fscrypt.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace tools {
namespace {

// What the filter answers a call with, found by running its program the way
// the kernel does, so that calls of every architecture can be asked about
// whatever this machine can make. nullopt for an instruction outside the few
// that a libseccomp filter with a masked test of one argument is made of.
std::optional<uint32_t> answer(const std::string& program, uint32_t arch, int nr, uint64_t arg1 = 0) {
  // Only nr, arch and the second argument are set; the instruction pointer and the other arguments
  // stay zero. That is enough because the only argument the filter compares is ioctl's second, the
  // request.
  seccomp_data data{};
  data.nr = nr;
  data.arch = arch;
  data.args[1] = arg1;
  // Bytes past the last whole record are dropped here. The test asserts beforehand that there are
  // none.
  std::vector<sock_filter> code(program.size() / sizeof(sock_filter));
  std::memcpy(code.data(), program.data(), code.size() * sizeof(sock_filter));
  uint32_t a = 0;
  for (std::size_t pc = 0; pc < code.size(); ++pc) {
    const sock_filter& op = code[pc];
    switch (op.code) {
      case BPF_LD | BPF_W | BPF_ABS:
        // A load whose four bytes would reach past seccomp_data answers nullopt instead of reading
        // beyond data. Offset 16, the first argument's low word, loads; offset 62 would not.
        if (op.k + sizeof a > sizeof data) return std::nullopt;
        std::memcpy(&a, reinterpret_cast<const char*>(&data) + op.k, sizeof a);
        break;
      case BPF_ALU | BPF_AND | BPF_K: a &= op.k; break;
      // Every jump is relative to the next instruction, and the loop's ++pc supplies that one. So
      // a jump of 2 taken at pc 5 continues at pc 8, as it would in the kernel.
      case BPF_JMP | BPF_JA: pc += op.k; break;
      // The comparisons are unsigned 32-bit, as the kernel's. A request whose high word is 0xdead
      // matches here only because the program masks or loads the low word alone.
      case BPF_JMP | BPF_JEQ | BPF_K: pc += a == op.k ? op.jt : op.jf; break;
      case BPF_JMP | BPF_JGT | BPF_K: pc += a > op.k ? op.jt : op.jf; break;
      case BPF_JMP | BPF_JGE | BPF_K: pc += a >= op.k ? op.jt : op.jf; break;
      case BPF_JMP | BPF_JSET | BPF_K: pc += (a & op.k) != 0 ? op.jt : op.jf; break;
      // The returned word is the whole action: SECCOMP_RET_ERRNO with the errno in its low bits,
      // built the same way as the rows' constants below.
      case BPF_RET | BPF_K: return op.k;
      default: return std::nullopt;
    }
  }
  // A program that runs off its end without a return has no answer, which fails the row's
  // comparison.
  return std::nullopt;
}

#if defined(__x86_64__)
TEST(SandboxFilter, RefusesMemoryWithoutBoundsAttributeWritesAndEveryForeignCall) {
  const std::optional<std::string> program = sandbox_filter();
  ASSERT_TRUE(program.has_value());
  // A size that is not a whole number of sock_filter records would mean the pipe read in
  // sandbox_filter was cut short.
  ASSERT_EQ(program->size() % sizeof(sock_filter), 0u);
  constexpr uint32_t kAllowed = SECCOMP_RET_ALLOW;
  constexpr uint32_t kRefused = SECCOMP_RET_ERRNO | ENOSYS;
  constexpr uint32_t kNoAttributes = SECCOMP_RET_ERRNO | EOPNOTSUPP;
  constexpr uint32_t kNoSendfile = SECCOMP_RET_ERRNO | EINVAL;
  constexpr uint32_t kNoEncryption = SECCOMP_RET_ERRNO | EOPNOTSUPP;
  // The x32 bit of the call number. x32 calls arrive with AUDIT_ARCH_X86_64 and this bit set, so
  // the rows kX32 - 1 (allowed) and kX32 | SYS_read (refused) bracket the filter's threshold from
  // both sides.
  constexpr int kX32 = 0x40000000;
  const struct {
    const char* label;
    uint32_t arch;
    int nr;
    uint32_t answer;
    uint64_t arg1 = 0;  // the second argument: an ioctl's request
  } rows[] = {
      {"memfd_create", AUDIT_ARCH_X86_64, SYS_memfd_create, kRefused},
      {"memfd_secret", AUDIT_ARCH_X86_64, SYS_memfd_secret, kRefused},
      {"shmget", AUDIT_ARCH_X86_64, SYS_shmget, kRefused},
      {"msgget", AUDIT_ARCH_X86_64, SYS_msgget, kRefused},
      {"semget", AUDIT_ARCH_X86_64, SYS_semget, kRefused},
      {"setxattr", AUDIT_ARCH_X86_64, SYS_setxattr, kNoAttributes},
      {"lsetxattr", AUDIT_ARCH_X86_64, SYS_lsetxattr, kNoAttributes},
      {"fsetxattr", AUDIT_ARCH_X86_64, SYS_fsetxattr, kNoAttributes},
      {"setxattrat", AUDIT_ARCH_X86_64, 463, kNoAttributes},
      {"io_uring_setup", AUDIT_ARCH_X86_64, SYS_io_uring_setup, kRefused},
      {"io_uring_enter", AUDIT_ARCH_X86_64, SYS_io_uring_enter, kRefused},
      {"io_uring_register", AUDIT_ARCH_X86_64, SYS_io_uring_register, kRefused},
      {"inotify_init", AUDIT_ARCH_X86_64, SYS_inotify_init, kRefused},
      {"inotify_init1", AUDIT_ARCH_X86_64, SYS_inotify_init1, kRefused},
      {"fanotify_init", AUDIT_ARCH_X86_64, SYS_fanotify_init, kRefused},
      {"vmsplice", AUDIT_ARCH_X86_64, SYS_vmsplice, kRefused},
      {"splice", AUDIT_ARCH_X86_64, SYS_splice, kRefused},
      {"sendfile", AUDIT_ARCH_X86_64, SYS_sendfile, kNoSendfile},
      {"io_setup", AUDIT_ARCH_X86_64, SYS_io_setup, kRefused},
      {"io_destroy", AUDIT_ARCH_X86_64, SYS_io_destroy, kRefused},
      {"io_submit", AUDIT_ARCH_X86_64, SYS_io_submit, kRefused},
      {"io_cancel", AUDIT_ARCH_X86_64, SYS_io_cancel, kRefused},
      {"io_getevents", AUDIT_ARCH_X86_64, SYS_io_getevents, kRefused},
      {"io_pgetevents", AUDIT_ARCH_X86_64, SYS_io_pgetevents, kRefused},
      {"landlock_create_ruleset", AUDIT_ARCH_X86_64, SYS_landlock_create_ruleset, kRefused},
      {"landlock_add_rule", AUDIT_ARCH_X86_64, SYS_landlock_add_rule, kRefused},
      {"landlock_restrict_self", AUDIT_ARCH_X86_64, SYS_landlock_restrict_self, kRefused},
      {"bpf", AUDIT_ARCH_X86_64, SYS_bpf, kRefused},
      {"add_key", AUDIT_ARCH_X86_64, SYS_add_key, kRefused},
      {"request_key", AUDIT_ARCH_X86_64, SYS_request_key, kRefused},
      {"keyctl", AUDIT_ARCH_X86_64, SYS_keyctl, kRefused},
      {"perf_event_open", AUDIT_ARCH_X86_64, SYS_perf_event_open, kRefused},
      {"an encryption key added by ioctl", AUDIT_ARCH_X86_64, SYS_ioctl, kNoEncryption, FS_IOC_ADD_ENCRYPTION_KEY},
      {"the same request with high bits the kernel drops", AUDIT_ARCH_X86_64, SYS_ioctl, kNoEncryption,
       uint64_t{0xdead} << 32 | FS_IOC_ADD_ENCRYPTION_KEY},
      {"an encryption key removed by ioctl", AUDIT_ARCH_X86_64, SYS_ioctl, kAllowed, FS_IOC_REMOVE_ENCRYPTION_KEY},
      {"a terminal's size by ioctl", AUDIT_ARCH_X86_64, SYS_ioctl, kAllowed, TIOCGWINSZ},
      {"i386 keyctl", AUDIT_ARCH_I386, 288, kRefused},
      {"tee", AUDIT_ARCH_X86_64, SYS_tee, kAllowed},
      {"copy_file_range", AUDIT_ARCH_X86_64, SYS_copy_file_range, kAllowed},
      {"pipe2", AUDIT_ARCH_X86_64, SYS_pipe2, kAllowed},
      {"getxattr", AUDIT_ARCH_X86_64, SYS_getxattr, kAllowed},
      {"removexattr", AUDIT_ARCH_X86_64, SYS_removexattr, kAllowed},
      {"getxattrat", AUDIT_ARCH_X86_64, 464, kAllowed},
      {"read", AUDIT_ARCH_X86_64, SYS_read, kAllowed},
      {"mmap", AUDIT_ARCH_X86_64, SYS_mmap, kAllowed},
      {"clone3", AUDIT_ARCH_X86_64, SYS_clone3, kAllowed},
      {"the last call number before x32's", AUDIT_ARCH_X86_64, kX32 - 1, kAllowed},
      {"x32 memfd_create", AUDIT_ARCH_X86_64, kX32 | SYS_memfd_create, kRefused},
      {"x32 read", AUDIT_ARCH_X86_64, kX32 | SYS_read, kRefused},
      {"x32 setxattr", AUDIT_ARCH_X86_64, kX32 | SYS_setxattr, kRefused},
      {"i386 ipc", AUDIT_ARCH_I386, 117, kRefused},
      {"i386 shmget", AUDIT_ARCH_I386, 395, kRefused},
      {"i386 memfd_create", AUDIT_ARCH_I386, 356, kRefused},
      {"i386 msgget", AUDIT_ARCH_I386, 399, kRefused},
      {"i386 memfd_secret", AUDIT_ARCH_I386, 447, kRefused},
      {"i386 vmsplice", AUDIT_ARCH_I386, 316, kRefused},
      {"i386 io_setup", AUDIT_ARCH_I386, 245, kRefused},
      {"i386 getpid", AUDIT_ARCH_I386, 20, kRefused},
      {"i386 setxattr", AUDIT_ARCH_I386, 226, kRefused},
      {"aarch64 read", AUDIT_ARCH_AARCH64, 63, kRefused},
  };
  // Each row is run through the program afresh, and the label names the row that answered
  // otherwise.
  for (const auto& row : rows) {
    EXPECT_EQ(answer(*program, row.arch, row.nr, row.arg1), row.answer) << row.label;
  }
}
#endif

}  // namespace
}  // namespace tools
