/*
 * Builds a small packet-filter program in memory and hands it to the kernel, which then runs it on
 * each system call of the calling thread and of threads it starts later. The program checks the
 * architecture first, then compares the call number with the refused ones, and lets through what
 * matched nothing. It must be installed before other threads exist, since those already running
 * are not covered, and it can't be taken off again.
 */
#include "python/worker_confine.hpp"

#include <cerrno>
#include <cstddef>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <vector>

namespace tervane {

namespace {

constexpr unsigned kDataNr = offsetof(seccomp_data, nr);
constexpr unsigned kDataArch = offsetof(seccomp_data, arch);
constexpr unsigned kDataArg0 = offsetof(seccomp_data, args); // low half on little-endian

sock_filter stmt(unsigned short code, unsigned k) {
    return sock_filter{code, 0, 0, k};
}
// The two jump counts are instructions to skip after this one, so 0 goes on to the next. Inserting
// an instruction inside a jumped-over stretch means adjusting the count.
sock_filter jump(unsigned short code, unsigned k, unsigned char jt, unsigned char jf) {
    return sock_filter{code, jt, jf, k};
}

} // namespace

bool applyWorkerSyscallFilter() {
    // Calls that fail with EPERM; clone3 answers ENOSYS so that the C library falls back to
    // clone, whose flags the filter can read.
    const unsigned refused[] = {
        SYS_fork,  SYS_vfork,   SYS_execve, SYS_execveat, SYS_socket, SYS_socketpair,    SYS_ptrace,
        SYS_mount, SYS_unshare, SYS_setns,  SYS_bpf,      SYS_keyctl, SYS_io_uring_setup};
    std::vector<sock_filter> p;
    // The architecture is tested before the number, because the same number means different calls
    // on different architectures.
    p.push_back(stmt(BPF_LD | BPF_W | BPF_ABS, kDataArch));
    p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0));
    p.push_back(stmt(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    p.push_back(stmt(BPF_LD | BPF_W | BPF_ABS, kDataNr));
    // The x32 numbers would bypass every comparison below.
    p.push_back(jump(BPF_JMP | BPF_JGE | BPF_K, 0x40000000U, 0, 1));
    p.push_back(stmt(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
    for (unsigned nr : refused) {
        p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, nr, 0, 1));
        p.push_back(stmt(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
    }
    p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 0, 1));
    p.push_back(stmt(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS));
    // Another call skips three instructions and lands on the final allow. For clone, the flags are
    // loaded, and CLONE_THREAD skips the refusal: a new thread passes, a new process gets EPERM.
    p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 3));
    p.push_back(stmt(BPF_LD | BPF_W | BPF_ABS, kDataArg0));
    p.push_back(jump(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 1, 0));
    p.push_back(stmt(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
    p.push_back(stmt(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog prog{static_cast<unsigned short>(p.size()), p.data()};
    // Without privileges the kernel accepts a filter only after this setting, so the order is
    // fixed.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog, 0, 0) == 0;
}

} // namespace tervane
