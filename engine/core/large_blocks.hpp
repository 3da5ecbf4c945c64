#pragma once
// Storage for the big arrays of a run (the pools, the particle passes' working arrays) on
// 2 MB pages where the system gives them. An array of a million particles spans a thousand
// 4 KB pages; visited in cell order rather than storage order, nearly every access then misses
// the address-translation cache as well as the data caches. On 2 MB pages a few entries cover
// the whole array.
//
// A block of at least kLargeBlockBytes (one huge page) is mapped on its own, 2 MB-aligned, and
// advised as huge (Linux, madvise mode of transparent huge pages): each whole 2 MB stretch of it
// lies on one page, the tail on small ones. From one huge page on, the per-particle arrays of a
// million particles (4.0e6 bytes for one int or float each) are on board. Fresh mappings are
// zero, so a zeroed block costs nothing until it is written, as calloc's. Smaller blocks, other
// systems, the address sanitizer (whose heap checks would not see a mapping) and runs with
// TERVANE_HUGE_PAGES=0 in the environment take malloc or calloc as before. Only where the
// storage lies changes: never its contents.

#include <cstddef>
#include <limits>
#include <new>
#include <vector>

namespace tervane {

inline constexpr std::size_t kLargeBlockBytes = std::size_t{2} << 20;
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// bytes of storage, zero-filled when zeroed; nullptr when it cannot be had. Free with
// large_block_free, whichever way it was taken.
void* large_block_alloc(std::size_t bytes, bool zeroed);

// Gives back a block of large_block_alloc, or of malloc/calloc (nullptr: nothing).
void large_block_free(void* block);

// A block of at least kLargeBlockBytes mapped on 2 MB pages (2 MB-aligned), or nullptr when it
// is smaller, the blocks are off or none can be mapped: for storage that keeps its own fallback
// (the host devices' memory). large_block_unmap gives such a block back and says whether it
// was one.
void* large_block_map(std::size_t bytes);
bool large_block_unmap(void* block);

// True when block is one of the blocks mapped on 2 MB pages and still held.
bool large_block_mapped(const void* block);

// Whether blocks from now on are mapped on 2 MB pages: on unless TERVANE_HUGE_PAGES=0 (read at
// the first allocation), never under the address sanitizer or off Linux. Blocks already held
// keep their kind; for tests and benchmarks comparing both.
bool large_blocks_enabled();
void large_blocks_enable(bool on);

// A std::allocator taking its storage from large_block_alloc, for the vectors that grow with a
// domain.
template <class T> struct LargeBlockAllocator {
    using value_type = T;
    LargeBlockAllocator() noexcept = default;
    template <class U> LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
        void* p = large_block_alloc(n * sizeof(T), false);
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept {
        large_block_free(p);
    }
    template <class U> bool operator==(const LargeBlockAllocator<U>&) const noexcept {
        return true;
    }
};

template <class T> using LargeVector = std::vector<T, LargeBlockAllocator<T>>;

} // namespace tervane
