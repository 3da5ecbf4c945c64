#include "core/large_blocks.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#define TERVANE_LARGE_BLOCKS_MAPPED 1
#include <sys/mman.h>
#include <unistd.h>
#else
#define TERVANE_LARGE_BLOCKS_MAPPED 0
#endif

namespace tervane {

namespace {

// Switch: -1 until the environment is read (threads may ask at once).
std::atomic<int> switch_state{-1};

#if TERVANE_LARGE_BLOCKS_MAPPED
// The mapped blocks held: a run has a handful (five pools, a few working arrays) and the host
// devices' large arrays (some 40 per family and device). When the table is full a block simply
// comes from malloc.
struct Mapped {
    void* at = nullptr;
    std::size_t bytes = 0;
};
constexpr std::size_t kMappedTable = 1024;
std::array<Mapped, kMappedTable> mapped{};
std::mutex mapped_lock;

// The length in whole small pages: the system backs each full 2 MB stretch of the block with
// one huge page and the tail beyond the last one with small pages, so nothing is wasted.
void* map_block(std::size_t bytes) {
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t len = (bytes + page - 1) / page * page;
    std::lock_guard<std::mutex> hold(mapped_lock);
    Mapped* entry = nullptr;
    for (Mapped& m : mapped)
        if (m.at == nullptr) {
            entry = &m;
            break;
        }
    if (entry == nullptr) return nullptr;
    // Mapped one page longer, then trimmed at both ends to a 2 MB boundary.
    const std::size_t span = len + kHugePageBytes;
    void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto base = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t at = (base + kHugePageBytes - 1) & ~(std::uintptr_t{kHugePageBytes} - 1);
    if (at > base) ::munmap(raw, at - base);
    if (const std::size_t tail = base + span - (at + len); tail > 0)
        ::munmap(reinterpret_cast<void*>(at + len), tail);
    void* block = reinterpret_cast<void*>(at);
    // Only advice: where the system declines, the block stays on small pages.
    (void)::madvise(block, len, MADV_HUGEPAGE);
    *entry = Mapped{block, len};
    return block;
}

bool unmap_block(void* block) {
    std::lock_guard<std::mutex> hold(mapped_lock);
    for (Mapped& m : mapped)
        if (m.at == block) {
            ::munmap(m.at, m.bytes);
            m = Mapped{};
            return true;
        }
    return false;
}
#endif

} // namespace

bool large_blocks_enabled() {
#if TERVANE_LARGE_BLOCKS_MAPPED
    int state = switch_state.load(std::memory_order_relaxed);
    if (state < 0) {
        const char* v = std::getenv("TERVANE_HUGE_PAGES");
        state = v != nullptr && std::strcmp(v, "0") == 0 ? 0 : 1;
        int unread = -1;
        if (!switch_state.compare_exchange_strong(unread, state, std::memory_order_relaxed))
            state = unread;
    }
    return state == 1;
#else
    return false;
#endif
}

void large_blocks_enable(bool on) {
    switch_state.store(on ? 1 : 0, std::memory_order_relaxed);
}

void* large_block_alloc(std::size_t bytes, bool zeroed) {
    if (bytes == 0) bytes = 1;
#if TERVANE_LARGE_BLOCKS_MAPPED
    if (bytes >= kLargeBlockBytes && large_blocks_enabled())
        if (void* block = map_block(bytes)) return block;
#endif
    return zeroed ? std::calloc(1, bytes) : std::malloc(bytes);
}

void* large_block_map(std::size_t bytes) {
#if TERVANE_LARGE_BLOCKS_MAPPED
    if (bytes >= kLargeBlockBytes && large_blocks_enabled()) return map_block(bytes);
#else
    (void)bytes;
#endif
    return nullptr;
}

bool large_block_unmap(void* block) {
#if TERVANE_LARGE_BLOCKS_MAPPED
    return block != nullptr && unmap_block(block);
#else
    (void)block;
    return false;
#endif
}

void large_block_free(void* block) {
    if (block == nullptr) return;
#if TERVANE_LARGE_BLOCKS_MAPPED
    if (unmap_block(block)) return;
#endif
    std::free(block);
}

bool large_block_mapped(const void* block) {
#if TERVANE_LARGE_BLOCKS_MAPPED
    std::lock_guard<std::mutex> hold(mapped_lock);
    for (const Mapped& m : mapped)
        if (block != nullptr && m.at == block) return true;
#else
    (void)block;
#endif
    return false;
}

} // namespace tervane
