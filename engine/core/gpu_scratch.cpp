/*
 * Keeps device memory for reuse so that repeated scratch requests avoid the runtime's allocator.
 * CachedAllocator moves blocks between a free list ordered by size and a map of blocks in use, and
 * throws when the device is full. CubStorage holds one growing buffer and a small result cell per
 * key, and reports failure through check_cuda_status. Memory returns to the device through freeAll
 * and release.
 */
#include "core/gpu_scratch.hpp"

#include "core/gpu_errors.hpp"
#include "platform/gpu_runtime.hpp"

#include <cstdio>
#include <new>

namespace tervane::gpu {

namespace {
platform::GpuRuntime& rt() {
    return platform::gpu_runtime();
}
} // namespace

char* CachedAllocator::allocate(std::ptrdiff_t n) {
    char* p = nullptr;
    std::ptrdiff_t size = n;
    // Takes the smallest free block of at least n bytes. With 256 and 1024 free, a request for 300
    // gets the 1024 block, which is recorded at its full size and goes back as 1024.
    auto fit = free_.lower_bound(n);
    if (fit != free_.end()) {
        size = fit->first;
        p = fit->second;
        free_.erase(fit);
    } else {
        void* fresh = nullptr;
        const int status = rt().malloc(&fresh, static_cast<std::size_t>(n));
        if (status != 0 || !fresh) {
            rt().getLastError();
            std::fprintf(stderr, "Thrust malloc error, tried to alllocate %td ( %td MB )\n", n,
                         n / 1048576);
            throw std::bad_alloc();
        }
        p = static_cast<char*>(fresh);
    }
    allocated_.emplace(p, size);
    return p;
}

void CachedAllocator::deallocate(char* p, std::size_t) {
    auto it = allocated_.find(p);
    if (it == allocated_.end()) return;
    // multimap::insert places an equal key after the others: first returned, first reused.
    free_.insert({it->second, p});
    allocated_.erase(it);
}

// Also frees blocks still handed out, so no pointer from allocate may be used afterwards.
void CachedAllocator::freeAll() {
    for (const auto& [size, p] : free_) {
        check_cuda(rt().free(p), __FILE__, __LINE__);
        rt().getLastError();
    }
    for (const auto& [p, size] : allocated_) {
        check_cuda(rt().free(p), __FILE__, __LINE__);
        rt().getLastError();
    }
    free_.clear();
    allocated_.clear();
}

void CubStorage::reserve(std::uint64_t n) {
    // The buffer never shrinks here, and growing it discards the contents. The old block is freed
    // first, so both need not fit at once; after a failed allocation the capacity stays 0.
    if (capacity_ >= n) return;
    if (buffer_) check_cuda(rt().free(buffer_), __FILE__, __LINE__);
    buffer_ = nullptr;
    capacity_ = 0;
    void* fresh = nullptr;
    const int status = rt().malloc(&fresh, static_cast<std::size_t>(n));
    check_cuda_status(status, n, __FILE__, __LINE__);
    if (status != 0) return;
    buffer_ = fresh;
    capacity_ = n;
}

// The first request for a key fixes the cell's size; later calls return the same cell. A failed
// allocation stores nothing and returns null, so the next call tries again.
void* CubStorage::resultSlot(const void* key, std::int32_t bytes) {
    for (const Slot& s : slots_)
        if (s.key == key) return s.cell;
    void* cell = nullptr;
    const int status = rt().malloc(&cell, static_cast<std::size_t>(bytes));
    check_cuda_status(status, static_cast<std::uint64_t>(bytes), __FILE__, __LINE__);
    if (status != 0) return nullptr;
    slots_.push_back({key, cell, bytes});
    return cell;
}

void CubStorage::release() {
    if (buffer_) check_cuda(rt().free(buffer_), __FILE__, __LINE__);
    buffer_ = nullptr;
    capacity_ = 0;
    for (const Slot& s : slots_)
        check_cuda(rt().free(s.cell), __FILE__, __LINE__);
    slots_.clear();
}

} // namespace tervane::gpu
