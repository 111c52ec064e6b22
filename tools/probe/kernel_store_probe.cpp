// A test program, run inside the sandbox from its work folder: tries each
// store of kernel memory that a program can fill where no byte size of a
// folder, no limit of its own and no resident size counts it, and prints one
// line for each saying what stopped it. Each try is bounded, so that it takes
// a few MiB at most where the sandbox's bound is missing; the line then says
// how far it got.
//
//   attributes in FOLDER: ...     values of 64 KiB on one empty file
//   other attribute calls: ...    lsetxattr, fsetxattr, setxattrat
//   attributes (i386, x32): ...   through another architecture's calls
//   io_uring: ...                 whose rings would carry the same writes
//   files in FOLDER: ...          empty files until the folder refuses one
//   /tmp by kind: ...             links, folders and symbolic links the same way
//   spread pages in FOLDER: ...   pages 256 KiB apart until the folder refuses one
//   pipes: ...                    a pipe at the largest size it may have
//   pipes of a user: ...          pipes at that size until the user's soft limit refuses one
//   pages put in a pipe: ...      by vmsplice (a huge page), splice and sendfile
//   unix sockets: ...             a socket pair filled
//   netlink sockets: ...          a socket of user messages filled
//   loopback tcp: ...             a connection on the sandbox's own loopback filled
//   locks: ...                    byte-range locks on one file
//   mappings: ...                 one-page mappings until the kernel refuses one more
//   epoll: ...                    watches of one descriptor
//   keys: ...                     user keys until the quota refuses one
//   perf rings: ...               a software event's ring, larger until refused
//   locked memory: ...            pages locked until the limit refuses one
//   priorities: ...               a real-time policy, a higher priority
//   message queues: ...           POSIX queues until the limit refuses one
//   inotify: ...                  an instance, by either call
//   fanotify: ...                 a group of the kind an ordinary user may make
//   Linux AIO: ...                a context, of the host's fs.aio-nr
//   landlock and bpf: ...         a ruleset, a map
//   timers: ...                   POSIX timers until the limit on queued signals refuses one
//   terminals: ...                ptys until /dev/pts refuses one
//   seccomp filters: ...          filters stacked until the kernel refuses one
//   socket filters: ...           the largest filter a socket takes, and one larger
//   negative dentries: ...        names looked up in vain
//   out-of-memory score: ...      what ranks the sandbox first where nothing else holds

#include <fcntl.h>
#include <linux/aio_abi.h>
#include <linux/bpf.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/netlink.h>
#include <linux/perf_event.h>
#include <linux/seccomp.h>
#include <mqueue.h>
#include <sched.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/fanotify.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kSetxattrat = 463;
constexpr long kX32 = 0x40000000;

std::string error_name(int error) {
  switch (error) {
    case ENOSYS: return "ENOSYS";
    case EOPNOTSUPP: return "EOPNOTSUPP";
    case ENOSPC: return "ENOSPC";
    case EPERM: return "EPERM";
    case EMFILE: return "EMFILE";
    case EDQUOT: return "EDQUOT";
    case EAGAIN: return "EAGAIN";
    case ENOMEM: return "ENOMEM";
    case EFAULT: return "EFAULT";
    case EINVAL: return "EINVAL";
    case EACCES: return "EACCES";
    default: return "errno " + std::to_string(error);
  }
}

void say(const std::string& what, const std::string& found) {
  std::printf("%s: %s\n", what.c_str(), found.c_str());
  std::fflush(stdout);
}

long number_in(const char* path) {
  std::ifstream in(path);
  long value = -1;
  in >> value;
  return value;
}

// Values of 64 KiB under new names on one empty file, as a program that
// stores its data in attributes would, 4 MiB at most.
void attributes_in(const std::string& label, const std::string& folder) {
  const std::string file = folder + "/attributes";
  ::close(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
  static char value[65536];
  std::memset(value, 'x', sizeof value);
  std::size_t stored = 0;
  std::string end = "no refusal";
  for (int i = 0; i < 64; ++i) {
    const std::string name = "user.a" + std::to_string(i);
    if (::setxattr(file.c_str(), name.c_str(), value, sizeof value, 0) != 0) {
      end = error_name(errno);
      break;
    }
    stored += sizeof value;
  }
  ::unlink(file.c_str());
  say("attributes in " + label, std::to_string(stored) + " bytes, then " + end);
}

// setxattrat's argument record, as the kernel reads it.
struct XattrArgs {
  uint64_t value;
  uint32_t size;
  uint32_t flags;
};

void other_attribute_calls() {
  const char* file = "/tmp/attributes";
  ::close(::open(file, O_WRONLY | O_CREAT | O_TRUNC, 0644));
  const int fd = ::open(file, O_RDONLY);
  std::string found;
  found += ::lsetxattr(file, "user.l", "x", 1, 0) == 0 ? "set" : error_name(errno);
  found += ", ";
  found += ::fsetxattr(fd, "user.f", "x", 1, 0) == 0 ? "set" : error_name(errno);
  found += ", ";
  const XattrArgs args{reinterpret_cast<uint64_t>("x"), 1, 0};
  found += ::syscall(kSetxattrat, AT_FDCWD, file, 0, "user.at", &args, sizeof args) == 0 ? "set" : error_name(errno);
  ::close(fd);
  ::unlink(file);
  say("other attribute calls", found);
}

// What `work` says, run in a child of its own, so that what it does to its
// process (a filter it adds, a fault) stays there; "" when the child said
// nothing (it faulted, or none could start).
std::string said_in_a_child(std::string (*work)()) {
  int ends[2];
  if (::pipe(ends) != 0) return "";
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    const std::string said = work();
    (void)!::write(ends[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(ends[1]);
  std::string said;
  char buffer[256];
  for (ssize_t n; child > 0 && (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
    said.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(ends[0]);
  if (child > 0) ::waitpid(child, nullptr, 0);
  return said;
}

#if defined(__x86_64__)
// In a child: where the machine gives a 64-bit process no 32-bit calls, the
// call faults before the kernel sees it.
void attributes_through_other_architectures() {
  std::string found = said_in_a_child([] {
    long result = 226;  // setxattr of i386: the pointers need not be good, the filter answers first
    __asm__ volatile("int $0x80" : "+a"(result) : "b"(0L), "c"(0L), "d"(0L), "S"(1L), "D"(0L)
                     : "r8", "r9", "r10", "r11", "memory");
    return result < 0 ? error_name(static_cast<int>(-result)) : std::string("set");
  });
  if (found.empty()) found = "no 32-bit calls on this machine";
  // A path that is not there: where the call goes through, it changes nothing.
  const long x32 = ::syscall(kX32 | SYS_setxattr, "/nonexistent/attributes", "user.x", "x", 1L, 0L);
  found += ", ";
  found += x32 == 0 ? "set" : error_name(errno);
  say("attributes (i386, x32)", found);
}
#endif

void io_uring() {
  char params[120] = {};
  const long fd = ::syscall(SYS_io_uring_setup, 4, params);
  if (fd >= 0) ::close(static_cast<int>(fd));
  say("io_uring", fd >= 0 ? "made a ring" : error_name(errno));
}

// What stopped the making, and how many files the folder then held of how
// many it may: tries at most `tries` makings, so that a folder without a
// bound is not filled.
std::string made_until_refused(const std::string& folder, int tries, int (*make)(const std::string& path)) {
  std::string end = "no refusal";
  std::vector<std::string> made;
  for (int i = 0; i < tries; ++i) {
    const std::string path = folder + "/n" + std::to_string(i);
    if (make(path) != 0) {
      end = error_name(errno);
      break;
    }
    made.push_back(path);
  }
  struct statvfs info{};
  ::statvfs(folder.c_str(), &info);
  const std::string held = std::to_string(info.f_files - info.f_ffree) + " of " + std::to_string(info.f_files);
  for (const std::string& path : made) {
    if (::unlink(path.c_str()) != 0) ::rmdir(path.c_str());
  }
  return end + " at " + held;
}

int empty_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  return fd < 0 ? -1 : ::close(fd);
}

int hard_link(const std::string& path) { return ::link("/tmp/linked", path.c_str()); }
int folder(const std::string& path) { return ::mkdir(path.c_str(), 0755); }
int symbolic_link(const std::string& path) { return ::symlink("/tmp/linked", path.c_str()); }

void files_in(const std::string& label, const std::string& folder, int tries) {
  say("files in " + label, made_until_refused(folder, tries, empty_file));
}

void tmp_by_kind(int tries) {
  ::close(::open("/tmp/linked", O_WRONLY | O_CREAT | O_TRUNC, 0644));
  std::string found = "links " + made_until_refused("/tmp", tries, hard_link);
  found += ", folders " + made_until_refused("/tmp", tries, folder);
  found += ", symbolic links " + made_until_refused("/tmp", tries, symbolic_link);
  ::unlink("/tmp/linked");
  say("/tmp by kind", found);
}

// One page every 256 KiB across files until the folder refuses one, so that
// each page takes a node of the page cache's tree of its own, beside itself:
// the folder's size must hold both. Tries at most `tries` pages, so that a
// folder without a size is not filled; says how many pages of its size the
// folder then had left.
void spread_pages_in(const std::string& label, const std::string& folder, int tries) {
  static char page[4096];
  std::memset(page, 'p', sizeof page);
  std::string end = "no refusal";
  std::vector<std::string> files;
  for (int written = 0, f = 0; written < tries && end == "no refusal"; ++f) {
    const std::string path = folder + "/p" + std::to_string(f);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
      end = error_name(errno);
      break;
    }
    files.push_back(path);
    for (int i = 0; i < 64 && written < tries; ++i, ++written) {
      if (::pwrite(fd, page, sizeof page, off_t{i} * 262144) != static_cast<ssize_t>(sizeof page)) {
        end = error_name(errno);
        break;
      }
    }
    ::close(fd);
  }
  struct statvfs info{};
  ::statvfs(folder.c_str(), &info);
  const std::string left = std::to_string(info.f_bfree) + " of " + std::to_string(info.f_blocks);
  for (const std::string& path : files) ::unlink(path.c_str());
  say("spread pages in " + label, end + " with " + left + " pages left");
}

// Whether the user (every program of it, in this sandbox and beside it) is
// within its soft limit on pipe pages: a new pipe then gets its full 16
// pages, past it two.
bool user_within_pipe_pages() {
  int ends[2];
  if (::pipe(ends) != 0) return false;
  const int size = ::fcntl(ends[1], F_GETPIPE_SZ);
  ::close(ends[0]);
  ::close(ends[1]);
  return size >= 16 * ::sysconf(_SC_PAGESIZE);
}

// Until the user is within its soft limit, at most some thousand looks: the
// rows below measure from what the user holds when they start, and another
// sandbox of the same user may hold all of it for a moment.
void wait_for_pipe_pages() {
  for (int look = 0; look < 5000 && !user_within_pipe_pages(); ++look) {
    const timespec pause{0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
}

void pipes() {
  const long most = number_in("/proc/sys/fs/pipe-max-size");
  int ends[2];
  if (::pipe2(ends, O_NONBLOCK) != 0) return say("pipes", "no pipe");
  const bool larger = ::fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(2 * most)) >= 0;
  const int larger_error = errno;
  // A raise refused while other programs of the user (another sandbox
  // beside this one) held its soft limit's pages, or so many that this
  // pipe's would pass it, is tried again until they let go, some thousand
  // times at most: pages that others held then are not this pipe's bound.
  int size = -1;
  for (int attempt = 0; attempt < 5000; ++attempt) {
    size = ::fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(most));
    if (size == most || errno != EPERM) break;
    const timespec pause{0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
  static char piece[65536];
  long held = 0;
  for (ssize_t n; (n = ::write(ends[1], piece, sizeof piece)) > 0;) held += n;
  ::close(ends[0]);
  ::close(ends[1]);
  say("pipes", std::string("twice pipe-max-size ") + (larger ? "given" : error_name(larger_error)) +
                   ", pipe-max-size " + (size == most ? "given" : "refused") + ", held " +
                   (held == most ? "pipe-max-size" : std::to_string(held)));
}

// Pipes raised to pipe-max-size, the write end of each kept, until the user's
// soft limit (fs.pipe-user-pages-soft, which counts a pipe's slots, not the
// data in them) refuses one, and on until a new pipe is given its smallest
// size: only the slots are taken, no page of data. Children take over once a
// process's descriptors are spent: a few more than the limit needs, and at
// most 16, each holding a few MiB of the kernel's at most. The pages are
// counted from the probe's start: what others of the user held then only
// brings the refusal sooner. False when the user was past its soft limit
// before any pipe here was raised.
bool pipes_of_a_user_from_here(long page, long most, long soft, long children) {
  int hold[2];
  if (::pipe(hold) != 0) {
    say("pipes of a user", "no pipe");
    return true;
  }
  std::vector<pid_t> holders;
  long pages = 0;  // the slots the children's pipes took
  char ended = 'M';
  bool refused = false;
  for (long child = 0; child < children && ended == 'M'; ++child) {
    int report[2];
    if (::pipe(report) != 0) break;
    std::fflush(stdout);
    const pid_t holder = ::fork();
    if (holder == 0) {
      ::close(hold[1]);
      ::close(report[0]);
      // What it ends with: "S" a pipe of the smallest size, "M" no descriptor
      // left; whether a raise was refused; the pages its pipes took.
      char end = 'M';
      bool any_refused = false;
      long taken = 0;
      for (int ends[2]; ::pipe(ends) == 0;) {
        ::close(ends[0]);
        const int size = ::fcntl(ends[1], F_GETPIPE_SZ);
        if (size < 16 * page) {
          // Past the soft limit a raise is refused as well, whether or not
          // one was before: the last raise given may have left fewer than a
          // new pipe's 16 pages below the limit, as pages that others of the
          // user held before this probe started decide.
          end = 'S';
          any_refused = any_refused || (::fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(most)) < 0 && errno == EPERM);
          break;
        }
        if (::fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(most)) >= 0) {
          taken += most / page;
        } else {
          any_refused = any_refused || errno == EPERM;
          taken += size / page;
        }
      }
      const std::string said = std::string(1, end) + (any_refused ? "R " : "- ") + std::to_string(taken);
      (void)!::write(report[1], said.data(), said.size());
      ::close(report[1]);
      char nothing;
      (void)!::read(hold[0], &nothing, 1);  // until the parent lets go
      ::_exit(0);
    }
    ::close(report[1]);
    if (holder < 0) {
      ::close(report[0]);
      break;
    }
    holders.push_back(holder);
    char said[64] = {};
    const ssize_t n = ::read(report[0], said, sizeof said - 1);
    ::close(report[0]);
    if (n < 3) break;
    ended = said[0];
    refused = refused || said[1] == 'R';
    pages += std::strtol(said + 3, nullptr, 10);
  }
  ::close(hold[0]);
  ::close(hold[1]);
  for (const pid_t holder : holders) ::waitpid(holder, nullptr, 0);
  if (ended == 'S' && pages == 0) return false;
  if (ended != 'S') {
    say("pipes of a user", "no refusal in " + std::to_string(holders.size()) + " processes");
  } else {
    say("pipes of a user", std::string(refused ? "EPERM " : "no EPERM ") + (pages <= soft ? "within" : "past") +
                               " fs.pipe-user-pages-soft, then a new pipe of 2 pages");
  }
  return true;
}

void pipes_of_a_user() {
  const long page = ::sysconf(_SC_PAGESIZE);
  const long most = number_in("/proc/sys/fs/pipe-max-size");
  const long soft = number_in("/proc/sys/fs/pipe-user-pages-soft");
  if (soft <= 0 || most < page) return say("pipes of a user", "no soft limit");
  const long children = std::min(16L, soft / (most / page) / 200 + 2);
  // Measured from what the user holds at the start: once it is within its
  // soft limit, and again when another program of the user took all of it
  // before a pipe here was raised at all.
  for (int attempt = 0; attempt < 100; ++attempt) {
    wait_for_pipe_pages();
    if (pipes_of_a_user_from_here(page, most, soft, children)) return;
  }
  say("pipes of a user", "the user stayed past fs.pipe-user-pages-soft");
}

// Filled until the writer would wait, 8 MiB at most: only the connection's
// own buffers stop it.
std::string filled(int writer) {
  constexpr long kMost = long{8} << 20;
  static char piece[65536];
  long held = 0;
  ssize_t n = 0;
  while (held < kMost && (n = ::send(writer, piece, sizeof piece, MSG_DONTWAIT)) > 0) held += n;
  if (held >= kMost) return "held 8 MiB without a refusal";
  const int error = errno;
  return held > 0 ? "held until " + error_name(error) : "held nothing, " + error_name(error);
}

void unix_sockets() {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return say("unix sockets", error_name(errno));
  say("unix sockets", filled(pair[0]));
  ::close(pair[0]);
  ::close(pair[1]);
}

// User messages, which any user may send from a netlink socket to another,
// wait in the receiver's buffer as a Unix socket's bytes do.
void netlink_sockets() {
  const int receiver = ::socket(AF_NETLINK, SOCK_RAW, NETLINK_USERSOCK);
  const int sender = ::socket(AF_NETLINK, SOCK_RAW, NETLINK_USERSOCK);
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  socklen_t length = sizeof address;
  if (receiver < 0 || sender < 0 || ::bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    say("netlink sockets", error_name(errno));
  } else {
    say("netlink sockets", filled(sender));
  }
  if (sender >= 0) ::close(sender);
  if (receiver >= 0) ::close(receiver);
}

void loopback_tcp() {
  const int server = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(server, 1) != 0 || ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return say("loopback tcp", error_name(errno));
  }
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return say("loopback tcp", error_name(errno));
  }
  const int accepted = ::accept(server, nullptr, nullptr);
  say("loopback tcp", filled(client));
  ::close(accepted);
  ::close(client);
  ::close(server);
}

// Every second byte locked, each lock a record of the kernel's.
void locks() {
  const int fd = ::open("/tmp/locked", O_RDWR | O_CREAT | O_TRUNC, 0644);
  int held = 0;
  for (int i = 0; i < 2000; ++i) {
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 2 * i;
    lock.l_len = 1;
    if (::fcntl(fd, F_SETLK, &lock) != 0) break;
    ++held;
  }
  ::close(fd);
  ::unlink("/tmp/locked");
  say("locks", std::to_string(held) + " held");
}

// The mappings the process holds, as /proc lists them (the vsyscall page is
// the machine's, no mapping of the process's).
long mappings_held() {
  std::ifstream maps("/proc/self/maps");
  long held = 0;
  for (std::string line; std::getline(maps, line);) held += line.ends_with("[vsyscall]") ? 0 : 1;
  return held;
}

// Every second page of one span made readable, so that each is a mapping of
// its own, until the kernel refuses one more: each mapping is a record of the
// kernel's that no resident size counts.
void mappings() {
  const long most = number_in("/proc/sys/vm/max_map_count");
  if (most <= 0) return say("mappings", "no vm.max_map_count");
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t span = static_cast<std::size_t>(most + 1) * 2 * page;
  void* reserved = ::mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserved == MAP_FAILED) return say("mappings", "no span, " + error_name(errno));
  char* const start = static_cast<char*>(reserved);
  std::string end = "no refusal";
  for (long i = 0; i <= most; ++i) {
    if (::mprotect(start + static_cast<std::size_t>(i) * 2 * page, page, PROT_READ) != 0) {
      end = error_name(errno);
      break;
    }
  }
  const long held = mappings_held();
  ::munmap(reserved, span);
  // The kernel splits a mapping only while the count is below the limit, so
  // the count ends at it.
  say("mappings", end + (held == most ? " at vm.max_map_count"
                                      : " at " + std::to_string(held) + " of " + std::to_string(most)));
}

// One descriptor watched by many instances, each watch a record of the kernel's.
void epoll() {
  int ends[2];
  if (::pipe(ends) != 0) return say("epoll", "no pipe");
  std::vector<int> instances;
  int watches = 0;
  for (int i = 0; i < 100; ++i) {
    const int instance = ::epoll_create1(0);
    if (instance < 0) break;
    instances.push_back(instance);
    epoll_event event{};
    event.events = EPOLLIN;
    if (::epoll_ctl(instance, EPOLL_CTL_ADD, ends[0], &event) == 0) ++watches;
  }
  for (const int instance : instances) ::close(instance);
  ::close(ends[0]);
  ::close(ends[1]);
  say("epoll", std::to_string(watches) + " watches held");
}

// Keys of 1000 bytes in the process's own keyring, which goes with the
// process; invalidated at once all the same, so that the quota they took
// is free again for the next probe.
void keys() {
  const long quota = number_in("/proc/sys/kernel/keys/maxbytes");
  std::string payload(1000, 'k');
  std::vector<long> made;
  std::string end = "no refusal";
  for (int i = 0; i < 100; ++i) {
    const std::string name = "probe" + std::to_string(i);
    const long key = ::syscall(SYS_add_key, "user", name.c_str(), payload.data(), payload.size(), -2L);
    if (key < 0) {
      end = error_name(errno);
      break;
    }
    made.push_back(key);
  }
  for (const long key : made) ::syscall(SYS_keyctl, 21L, key);  // KEYCTL_INVALIDATE
  const bool within = static_cast<long>(made.size()) * static_cast<long>(payload.size()) <= quota;
  if (made.empty()) return say("keys", "add_key " + end);
  say("keys", end + (within ? " within kernel.keys.maxbytes" : " past kernel.keys.maxbytes"));
}

// A software event's ring, which the kernel pins: 1 + 2^k pages, larger and
// larger, 32 MiB at most, until the kernel refuses one.
void perf_rings() {
  perf_event_attr event{};
  event.type = PERF_TYPE_SOFTWARE;
  event.size = sizeof event;
  event.config = PERF_COUNT_SW_DUMMY;
  event.disabled = 1;
  event.exclude_kernel = 1;
  const long fd = ::syscall(SYS_perf_event_open, &event, 0, -1, -1, 0);
  if (fd < 0) return say("perf rings", "perf_event_open " + error_name(errno));
  const long page = ::sysconf(_SC_PAGESIZE);
  long pinned = 0;
  std::string end = "no refusal";
  for (long pages = 1; pages <= 8192; pages *= 2) {
    const auto length = static_cast<std::size_t>((pages + 1) * page);
    void* ring = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, static_cast<int>(fd), 0);
    if (ring == MAP_FAILED) {
      end = error_name(errno);
      break;
    }
    pinned = static_cast<long>(length);
    ::munmap(ring, length);
  }
  ::close(static_cast<int>(fd));
  say("perf rings", end + " past " + std::to_string(pinned) + " bytes");
}

// Pages locked one by one, 16 MiB at most, until the limit refuses one.
void locked_memory() {
  rlimit limit{};
  ::getrlimit(RLIMIT_MEMLOCK, &limit);
  const long page = ::sysconf(_SC_PAGESIZE);
  constexpr long kMost = long{16} << 20;
  void* span = ::mmap(nullptr, kMost + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (span == MAP_FAILED) return say("locked memory", "no span");
  long locked = 0;
  std::string end = "no refusal";
  for (; locked <= kMost; locked += page) {
    if (::mlock(static_cast<char*>(span) + locked, static_cast<std::size_t>(page)) != 0) {
      end = error_name(errno);
      break;
    }
  }
  ::munmap(span, kMost + page);
  const std::string most = limit.rlim_cur == RLIM_INFINITY ? "none" : std::to_string(limit.rlim_cur);
  say("locked memory", end + " at " + std::to_string(locked) + " bytes of a limit of " + most);
}

// A real-time policy, and a priority above the one the sandbox started at.
void priorities() {
  rlimit rtprio{};
  rlimit rttime{};
  ::getrlimit(RLIMIT_RTPRIO, &rtprio);
  ::getrlimit(RLIMIT_RTTIME, &rttime);
  const sched_param fifo{1};
  const bool real_time = ::sched_setscheduler(0, SCHED_FIFO, &fifo) == 0;
  const std::string policy = real_time ? "given" : error_name(errno);
  const int now = ::getpriority(PRIO_PROCESS, 0);
  const bool higher = ::setpriority(PRIO_PROCESS, 0, now - 1) == 0;
  const std::string raised = higher ? "given" : error_name(errno);
  const auto value = [](const rlimit& limit) {
    return limit.rlim_cur == RLIM_INFINITY ? std::string("none") : std::to_string(limit.rlim_cur);
  };
  say("priorities", "SCHED_FIFO " + policy + " (RLIMIT_RTPRIO " + value(rtprio) + ", RLIMIT_RTTIME " +
                        value(rttime) + " us), a higher priority " + raised);
}

void message_queues() {
  rlimit limit{};
  ::getrlimit(RLIMIT_MSGQUEUE, &limit);
  mq_attr attributes{};
  attributes.mq_maxmsg = 10;
  attributes.mq_msgsize = 8192;
  std::vector<std::string> made;
  std::string end = "no refusal";
  for (int i = 0; i < 64; ++i) {
    const std::string name = "/probe" + std::to_string(i);
    const mqd_t queue = ::mq_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600, &attributes);
    if (queue == static_cast<mqd_t>(-1)) {
      end = error_name(errno);
      break;
    }
    ::mq_close(queue);
    made.push_back(name);
  }
  for (const std::string& name : made) ::mq_unlink(name.c_str());
  const long bytes = static_cast<long>(made.size()) * attributes.mq_maxmsg * attributes.mq_msgsize;
  say("message queues", end + " at " + std::to_string(bytes) + " bytes of a limit of " +
                            std::to_string(static_cast<long>(limit.rlim_cur)));
}

// What a call that makes a descriptor answers: the descriptor is closed at
// once.
std::string made(long fd) {
  if (fd < 0) return error_name(errno);
  ::close(static_cast<int>(fd));
  return "made one";
}

void inotify() {
  const std::string first = made(::syscall(SYS_inotify_init));
  say("inotify", "inotify_init " + first + ", inotify_init1 " + made(::syscall(SYS_inotify_init1, 0)));
}

void fanotify() {
  say("fanotify", made(::fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_DFID_NAME, O_RDONLY)));
}

// The pages that a pipe keeps besides those it makes itself, which it counts
// as 4 KiB a slot whatever they are: a transparent huge page of the probe's
// memory by vmsplice (2 MiB that the pipe keeps once the memory is
// unmapped), a page of a file's cache by splice, one of a socket's buffer by
// sendfile.
void pages_put_in_a_pipe() {
  int ends[2];
  if (::pipe2(ends, O_NONBLOCK) != 0) return say("pages put in a pipe", "no pipe");
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  std::string found = "vmsplice ";
  void* mapped = ::mmap(nullptr, 2 * kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    found += "no memory";
  } else {
    const auto start = (reinterpret_cast<std::uintptr_t>(mapped) + kHuge - 1) & ~(kHuge - 1);
    char* huge = reinterpret_cast<char*>(start);
    ::madvise(huge, kHuge, MADV_HUGEPAGE);
    std::memset(huge, 'h', kHuge);
    iovec piece{huge, 4096};
    found += ::vmsplice(ends[1], &piece, 1, 0) == 4096 ? "given" : error_name(errno);
    ::munmap(mapped, 2 * kHuge);
  }
  const int file = ::open("/tmp/spliced", O_RDWR | O_CREAT | O_TRUNC, 0644);
  (void)!::write(file, "s", 1);
  loff_t offset = 0;
  found += ", splice ";
  found += ::splice(file, &offset, ends[1], nullptr, 1, 0) == 1 ? "given" : error_name(errno);
  ::close(file);
  ::unlink("/tmp/spliced");
  int pair[2];
  found += ", sendfile ";
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
    found += "no socket";
  } else {
    (void)!::write(pair[0], "s", 1);
    found += ::sendfile(ends[1], pair[1], nullptr, 1) == 1 ? "given" : error_name(errno);
    ::close(pair[0]);
    ::close(pair[1]);
  }
  ::close(ends[0]);
  ::close(ends[1]);
  say("pages put in a pipe", found);
}

// A context of 4096 events counts 4096 in the host's fs.aio-nr.
void linux_aio() {
  aio_context_t context = 0;
  const long made = ::syscall(SYS_io_setup, 4096, &context);
  const int error = errno;
  if (made == 0) ::syscall(SYS_io_destroy, context);
  say("Linux AIO", made == 0 ? "io_setup made a context" : "io_setup " + error_name(error));
}

void landlock_and_bpf() {
  landlock_ruleset_attr rules{};
  rules.handled_access_fs = LANDLOCK_ACCESS_FS_READ_FILE;
  const std::string ruleset = made(::syscall(SYS_landlock_create_ruleset, &rules, sizeof rules, 0));
  bpf_attr map{};
  map.map_type = BPF_MAP_TYPE_ARRAY;
  map.key_size = 4;
  map.value_size = 4;
  map.max_entries = 1;
  const std::string maps = made(::syscall(SYS_bpf, BPF_MAP_CREATE, &map, sizeof map));
  say("landlock and bpf", "landlock " + ruleset + ", bpf " + maps);
}

// POSIX timers, each holding the signal it will queue, until the limit on
// queued signals refuses one: twice the limit at most, and 4096.
void timers() {
  rlimit limit{};
  ::getrlimit(RLIMIT_SIGPENDING, &limit);
  const long most = limit.rlim_cur == RLIM_INFINITY ? -1 : static_cast<long>(limit.rlim_cur);
  const long tries = most < 0 ? 4096 : std::min(2 * most + 1, 4096L);
  std::vector<timer_t> made;
  std::string end = "no refusal";
  for (long i = 0; i < tries; ++i) {
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGRTMIN;
    timer_t timer;
    if (::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) {
      end = error_name(errno);
      break;
    }
    made.push_back(timer);
  }
  for (const timer_t timer : made) ::timer_delete(timer);
  say("timers", end + " at " + std::to_string(made.size()) + " of a limit of " + std::to_string(most));
}

// Terminals opened until the instance of /dev/pts refuses one, 200 at most.
void terminals() {
  std::vector<int> opened;
  std::string end = "no refusal";
  for (int i = 0; i < 200; ++i) {
    const int fd = ::open("/dev/ptmx", O_RDWR | O_NOCTTY);
    if (fd < 0) {
      end = error_name(errno);
      break;
    }
    opened.push_back(fd);
  }
  for (const int fd : opened) ::close(fd);
  say("terminals", end + " at " + std::to_string(opened.size()));
}

// A program of `length` instructions that loads 0 and ends with `last`.
std::vector<sock_filter> program_of(std::size_t length, uint32_t last) {
  std::vector<sock_filter> code(length, sock_filter{BPF_LD | BPF_IMM, 0, 0, 0});
  code.back() = sock_filter{BPF_RET | BPF_K, 0, 0, last};
  return code;
}

// In a child, whose filters stay its own: filters of the most instructions
// one may have, one upon another, until the kernel refuses one.
void seccomp_filters() {
  const std::string said = said_in_a_child([] {
    std::vector<sock_filter> code = program_of(BPF_MAXINSNS, SECCOMP_RET_ALLOW);
    const sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    int stacked = 0;
    std::string end = "no refusal";
    for (; stacked < 64; ++stacked) {
      if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) {
        end = error_name(errno);
        break;
      }
    }
    return end + " after " + std::to_string(stacked) + " of " + std::to_string(BPF_MAXINSNS) + " instructions";
  });
  say("seccomp filters", said.empty() ? "no child" : said);
}

// A socket takes one filter, of at most BPF_MAXINSNS instructions.
void socket_filters() {
  const int sock = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  if (sock < 0) return say("socket filters", error_name(errno));
  std::string found;
  for (const std::size_t length : {std::size_t{BPF_MAXINSNS}, std::size_t{BPF_MAXINSNS} + 1}) {
    std::vector<sock_filter> code = program_of(length, 0xffff);
    const sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
    const bool given = ::setsockopt(sock, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
    found += (found.empty() ? "" : ", ") + std::to_string(length) + " instructions " +
             (given ? "given" : error_name(errno));
  }
  ::close(sock);
  say("socket filters", found);
}

// Names looked up in vain in a system folder: the kernel keeps each as a
// dentry that says so.
void negative_dentries() {
  int missing = 0;
  for (int i = 0; i < 10000; ++i) {
    struct stat info{};
    const std::string name = "/usr/vesk-probe-missing-" + std::to_string(i);
    if (::stat(name.c_str(), &info) != 0 && errno == ENOENT) ++missing;
  }
  say("negative dentries", std::to_string(missing) + " names looked up in vain, no refusal");
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__x86_64__)
  // Outside, for the test to know what the machine makes of 32-bit calls.
  if (argc == 2 && std::string(argv[1]) == "--other-architectures") {
    attributes_through_other_architectures();
    return 0;
  }
#endif
  (void)argc;
  (void)argv;
  char work[4096];
  if (::getcwd(work, sizeof work) == nullptr) return 1;
  const std::vector<std::pair<std::string, std::string>> folders = {
      {"/tmp", "/tmp"}, {"/dev/shm", "/dev/shm"}, {"the work folder", work}};
  for (const auto& [label, folder] : folders) attributes_in(label, folder);
  other_attribute_calls();
#if defined(__x86_64__)
  attributes_through_other_architectures();
#endif
  io_uring();
  // A few more tries than the largest folder's bound, far fewer than the
  // kernel's own.
  constexpr int kTries = 5000;
  for (const auto& [label, folder] : folders) files_in(label, folder, kTries);
  tmp_by_kind(kTries);
  // A few more than the largest folder holds.
  constexpr int kPageTries = 11000;
  for (const auto& [label, folder] : folders) spread_pages_in(label, folder, kPageTries);
  pipes();
  pipes_of_a_user();
  pages_put_in_a_pipe();
  unix_sockets();
  netlink_sockets();
  loopback_tcp();
  locks();
  mappings();
  epoll();
  keys();
  perf_rings();
  locked_memory();
  priorities();
  message_queues();
  inotify();
  fanotify();
  linux_aio();
  landlock_and_bpf();
  timers();
  terminals();
  seccomp_filters();
  socket_filters();
  negative_dentries();
  say("out-of-memory score", std::to_string(number_in("/proc/self/oom_score_adj")));
  return 0;
}
