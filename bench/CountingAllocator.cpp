// The executable's own malloc family: it takes precedence over glibc's for
// every shared library (symbol interposition), forwards to glibc's
// allocator and counts the usable size of each block, so that live() and
// peak() cover Qt's allocations as well as ours. Blocks that glibc maps
// with mmap (large ones, such as a job's text) are counted the same way.
#include "CountingAllocator.h"

#include <atomic>
#include <cerrno>
#include <malloc.h>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);
}

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void added(void *block)
{
    if (!block)
        return;
    const std::size_t now = g_live.fetch_add(malloc_usable_size(block), std::memory_order_relaxed)
                            + malloc_usable_size(block);
    std::size_t peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void removed(void *block)
{
    if (block)
        g_live.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
}

} // namespace

namespace zrbench::heap {
std::size_t live() { return g_live.load(); }
std::size_t peak() { return g_peak.load(); }
void resetPeak() { g_peak.store(g_live.load()); }
} // namespace zrbench::heap

extern "C" {

void *malloc(size_t size)
{
    void *block = __libc_malloc(size);
    added(block);
    return block;
}

void *calloc(size_t count, size_t size)
{
    void *block = __libc_calloc(count, size);
    added(block);
    return block;
}

void *realloc(void *old, size_t size)
{
    const std::size_t before = old ? malloc_usable_size(old) : 0;
    void *block = __libc_realloc(old, size);
    if (block || size == 0) {
        g_live.fetch_sub(before, std::memory_order_relaxed);
        added(block);
    }
    return block;
}

void free(void *block)
{
    removed(block);
    __libc_free(block);
}

void *memalign(size_t alignment, size_t size)
{
    void *block = __libc_memalign(alignment, size);
    added(block);
    return block;
}

void *aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}

int posix_memalign(void **out, size_t alignment, size_t size)
{
    void *block = memalign(alignment, size);
    if (!block)
        return ENOMEM;
    *out = block;
    return 0;
}

void *valloc(size_t size)
{
    return memalign(4096, size);
}

void *pvalloc(size_t size)
{
    return memalign(4096, (size + 4095) & ~size_t(4095));
}

} // extern "C"
