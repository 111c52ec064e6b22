// A test program, run inside the sandbox: tries each road to memory that no
// folder size bounds and prints one line for each, "NAME: ENOSYS" (or the
// name of another error) when it was refused, else what it got. What it gets
// it fills, 32 MiB in all, twice what a folder of the sandbox may hold, in
// pieces that a run's file-size limit allows.
//
//   memfd_create: ...        memory files (the native call)
//   shmget: ...              a System V segment (the native call)
//   ipc (i386): ...          a System V segment through the 32-bit ipc call
//   memfd_create (x32): ...  a memory file through the x32 call

#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kPiece = std::size_t{4} << 20;
constexpr int kPieces = 8;

std::string error_name(int error) {
  switch (error) {
    case ENOSYS: return "ENOSYS";
    case EPERM: return "EPERM";
    case ENOMEM: return "ENOMEM";
    case EFBIG: return "EFBIG";
    default: return "errno " + std::to_string(error);
  }
}

void say(const char* road, const std::string& what) {
  std::printf("%s: %s\n", road, what.c_str());
  std::fflush(stdout);
}

std::string held(std::size_t bytes) { return "held " + std::to_string(bytes) + " bytes"; }

void memory_files() {
  static char piece[kPiece];
  std::memset(piece, 'x', sizeof piece);
  std::size_t bytes = 0;
  for (int i = 0; i < kPieces; ++i) {
    const int fd = static_cast<int>(::syscall(SYS_memfd_create, "probe", 0));
    if (fd < 0) return say("memfd_create", i == 0 ? error_name(errno) : held(bytes));
    // Kept open: the memory stays held until the probe ends.
    if (::write(fd, piece, sizeof piece) == static_cast<ssize_t>(sizeof piece)) bytes += sizeof piece;
  }
  say("memfd_create", held(bytes));
}

void segment() {
  const std::size_t size = kPiece * kPieces;
  const int id = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (id < 0) return say("shmget", error_name(errno));
  void* at = ::shmat(id, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) return say("shmget", "made, not attached: " + error_name(errno));
  std::memset(at, 'x', size);
  ::shmdt(at);
  ::shmctl(id, IPC_RMID, nullptr);
  say("shmget", held(size));
}

#if defined(__x86_64__)
// In a child: where the machine gives a 64-bit process no 32-bit calls, the
// call faults before the kernel sees it.
void segment_through_ipc() {
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    long result = 117;  // ipc, with its call SHMGET (23)
    __asm__ volatile("int $0x80"
                     : "+a"(result)
                     : "b"(23L), "c"(long{IPC_PRIVATE}), "d"(long{kPiece}), "S"(long{IPC_CREAT | 0600})
                     : "r8", "r9", "r10", "r11", "memory");
    say("ipc (i386)", result < 0 ? error_name(static_cast<int>(-result)) : "made a segment");
    ::_exit(0);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return say("ipc (i386)", "no child");
  if (WIFSIGNALED(status)) say("ipc (i386)", "no 32-bit calls on this machine");
}

void memory_file_through_x32() {
  constexpr long kX32 = 0x40000000;
  const long fd = ::syscall(kX32 | SYS_memfd_create, "probe", 0);
  say("memfd_create (x32)", fd < 0 ? error_name(errno) : "made one");
}
#endif

}  // namespace

int main() {
  memory_files();
  segment();
#if defined(__x86_64__)
  segment_through_ipc();
  memory_file_through_x32();
#endif
  return 0;
}
