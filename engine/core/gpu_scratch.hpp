#pragma once
// Device scratch memory kept across calls, one holder of each kind per module: a caching
// allocator for the sort's temporary storage (best fit, blocks never split or returned before
// destruction) and a growable temporary buffer with per-array result cells for the reductions.
// Neither is tracked; each belongs to one module and one device and is used by one thread at a
// time.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace tervane::gpu {

class CachedAllocator {
  public:
    using value_type = char;
    CachedAllocator() = default;
    ~CachedAllocator() { freeAll(); }
    CachedAllocator(const CachedAllocator&) = delete;
    CachedAllocator& operator=(const CachedAllocator&) = delete;

    // The smallest free block of at least n bytes (the one handed back first among equal
    // sizes), else a new device block; raises std::bad_alloc after its message when the
    // device has no room.
    char* allocate(std::ptrdiff_t n);
    void deallocate(char* p, std::size_t n = 0);
    // Releases every block. A failed release is reported through check_cuda: this runs in the
    // destructor, where raising would end the process.
    void freeAll();

    std::size_t freeBlocks() const { return free_.size(); }
    std::size_t handedOut() const { return allocated_.size(); }

  private:
    std::multimap<std::ptrdiff_t, char*> free_;
    std::map<char*, std::ptrdiff_t> allocated_;
};

class CubStorage {
  public:
    CubStorage() = default;
    ~CubStorage() { release(); }
    CubStorage(const CubStorage&) = delete;
    CubStorage& operator=(const CubStorage&) = delete;

    // The temporary buffer at least n bytes large; it never shrinks.
    void reserve(std::uint64_t n);
    // The result cell kept for the input array `key` (its first size holds).
    void* resultSlot(const void* key, std::int32_t bytes);
    void release();

    void* buffer() const { return buffer_; }
    std::uint64_t capacity() const { return capacity_; }

  private:
    struct Slot {
        const void* key;
        void* cell;
        std::int32_t bytes;
    };
    std::uint64_t capacity_ = 0;
    void* buffer_ = nullptr;
    std::vector<Slot> slots_;
};

} // namespace tervane::gpu
