#pragma once
// The worker's own share of its confinement, set before it runs any user code: a system-call
// filter under which it cannot start a process, open a socket, trace, mount, change
// namespaces, load BPF programs, use the key store or io_uring. Threads stay allowed.

namespace tervane {

// True when the filter is in force; false (errno set) when the kernel refused it.
bool applyWorkerSyscallFilter();

} // namespace tervane
