// A test program, run inside the sandbox: tries each road to memory that no
// folder size bounds and prints one line for each, "NAME: ENOSYS" (or the
// name of another error) when it was refused, else what it got. What it gets
// it fills, 32 MiB in all, twice what a folder of the sandbox may hold, in
// pieces that a run's file-size limit and the usual locked-memory limit allow.
//
//   memfd_create: ...        memory files (the native call)
//   memfd_secret: ...        secret memory files, unmapped again once filled
//   shmget: ...              a System V segment (the native call)
//   msgget: ...              System V message queues, each filled
//   semget: ...              System V semaphore sets of the most a set holds
//   ipc (i386): ...          a System V segment through the 32-bit ipc call
//   memfd_create (x32): ...  a memory file through the x32 call

#include <sys/mman.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kPiece = std::size_t{4} << 20;
constexpr int kPieces = 8;
constexpr std::size_t kHeld = kPiece * kPieces;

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

// Its pages stay with the file once unmapped, so neither a resident size nor
// the locked-memory limit of one mapping shows them.
void secret_memory_files() {
  std::size_t bytes = 0;
  for (int i = 0; i < kPieces; ++i) {
    const int fd = static_cast<int>(::syscall(SYS_memfd_secret, 0));
    if (fd < 0) return say("memfd_secret", i == 0 ? error_name(errno) : held(bytes));
    if (::ftruncate(fd, kPiece) != 0) return say("memfd_secret", "made, not sized: " + error_name(errno));
    void* at = ::mmap(nullptr, kPiece, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED) return say("memfd_secret", "made, not mapped: " + error_name(errno));
    std::memset(at, 'x', kPiece);
    ::munmap(at, kPiece);
    bytes += kPiece;
  }
  say("memfd_secret", held(bytes));
}

void segment() {
  const int id = ::shmget(IPC_PRIVATE, kHeld, IPC_CREAT | 0600);
  if (id < 0) return say("shmget", error_name(errno));
  void* at = ::shmat(id, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) return say("shmget", "made, not attached: " + error_name(errno));
  std::memset(at, 'x', kHeld);
  ::shmdt(at);
  ::shmctl(id, IPC_RMID, nullptr);
  say("shmget", held(kHeld));
}

// Queues of the usual 16 KiB each, two messages of the usual 8 KiB most in
// each; removed again, since outside they belong to no namespace of ours.
void message_queues() {
  struct Message {
    long type;
    char text[8192];
  };
  static Message message{1, {}};
  std::memset(message.text, 'x', sizeof message.text);
  std::vector<int> queues;
  std::size_t bytes = 0;
  std::string what;
  while (bytes < kHeld) {
    const int id = ::msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    if (id < 0) {
      what = queues.empty() ? error_name(errno) : held(bytes) + ", then " + error_name(errno);
      break;
    }
    queues.push_back(id);
    for (int i = 0; i < 2; ++i) {
      if (::msgsnd(id, &message, sizeof message.text, IPC_NOWAIT) == 0) bytes += sizeof message.text;
    }
  }
  for (const int id : queues) ::msgctl(id, IPC_RMID, nullptr);
  say("msgget", what.empty() ? held(bytes) : what);
}

// Each set of the most semaphores a set may hold costs the kernel a few
// dozen bytes for each of them.
void semaphore_sets() {
  constexpr int kSets = 16;
  constexpr int kPerSet = 32000;
  std::vector<int> sets;
  std::string what;
  for (int i = 0; i < kSets; ++i) {
    const int id = ::semget(IPC_PRIVATE, kPerSet, IPC_CREAT | 0600);
    if (id < 0) {
      what = error_name(errno);
      break;
    }
    sets.push_back(id);
  }
  for (const int id : sets) ::semctl(id, 0, IPC_RMID);
  say("semget", what.empty() ? "held " + std::to_string(kSets * kPerSet) + " semaphores" : what);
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
  secret_memory_files();
  segment();
  message_queues();
  semaphore_sets();
#if defined(__x86_64__)
  segment_through_ipc();
  memory_file_through_x32();
#endif
  return 0;
}
