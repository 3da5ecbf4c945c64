#pragma once
// The namespace layer of the worker's confinement: the worker starts in new user, mount, PID,
// IPC, UTS and network namespaces, on a root of its own (a tmpfs, read-only, holding only the
// granted folders bound at their own paths and the null device), without any capability.
// Everything is planned in the engine before the clone; the child only makes system calls.

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tervane {

struct NamespaceBind {
    std::string source;      // the path in the engine's view
    std::string target;      // the same path below the new root's mount point
    unsigned long flags = 0; // MS_RDONLY, MS_NOEXEC, ... added to what the source mount has
    bool file = false;
};

struct NamespaceRoot {
    std::string uidMap, gidMap;
    std::string base;                 // where the new root is mounted before the pivot
    std::vector<std::string> folders; // to create below it, parents first
    std::vector<std::string> files;   // empty files the file binds land on
    std::vector<std::pair<std::string, std::string>> links; // target text, link path
    std::vector<NamespaceBind> binds;
};

// The root for these grants: (path, writable) pairs; the null device is always added.
NamespaceRoot planNamespaceRoot(const std::vector<std::pair<std::filesystem::path, bool>>& grants);

// The flags of the clone that starts a worker in its namespaces.
unsigned long workerNamespaceFlags();

// Whether this kernel lets this process build such a root (tried once, in a short-lived
// child, and remembered).
bool userNamespacesUsable();

// Like fork, but the child starts in the new namespaces; -1 with errno when refused.
pid_t cloneIntoNamespaces();

// In the child: maps, root, pivot, read-only remount, capabilities dropped. False with errno.
bool enterNamespaceRoot(const NamespaceRoot& root);

} // namespace tervane
