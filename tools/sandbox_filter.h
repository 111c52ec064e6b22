#pragma once
// The system-call filter of the sandbox, for bwrap's --seccomp. Memory that no
// folder size bounds and no process's resident size shows (memory files, secret
// ones included, System V shared memory, message queues and semaphores, and the
// 32-bit ipc call that carries them) is answered with ENOSYS, so the
// out-of-memory killer is never led to the agent or the model server by it; so
// are io_uring, whose rings make file calls that no filter sees, inotify and
// fanotify, whose unread events wait in kernel memory, vmsplice and splice,
// which leave in a pipe pages larger than it counts (sendfile, which does the
// same, is answered EINVAL, as for descriptors it cannot copy between), Linux
// AIO, whose contexts are a count of the whole host's, Landlock and bpf, the
// key calls (add_key, request_key, keyctl), through which a program would
// reach the agent's keyrings or leave a key there, perf_event_open, whose
// rings pin memory, and every call of an architecture other than this
// program's own (i386 and x32 beside x86-64), through which the rest would
// slip by. The ioctl that adds a file system's encryption key, which outlives
// the call, is answered EOPNOTSUPP, as on a file system without encryption. Extended attributes,
// which a memory folder keeps outside its byte size, cannot be written
// (EOPNOTSUPP, as on a file system without them).

#include <optional>
#include <string>

namespace tools {

// The filter as a classic BPF program (the bytes of its sock_filter records);
// nullopt when libseccomp could not build it.
std::optional<std::string> sandbox_filter();

}  // namespace tools
