// Pointers, handles and the allocation-failure test hook.
#include "core.h"

#include <cstdlib>
#include <cstring>

namespace {

// Every pointer carries its size in front, so sysmem_ptrsize can answer.
struct PtrHead {
    // The size the caller asked for, without this head.
    long size;
    long reserved;
};
static_assert(sizeof(PtrHead) == 16, "pointers stay 16-byte aligned");

struct HandleRec {
    // Must stay the first member: the handle is this field's address, and rec_of casts it straight
    // back to the record.
    char *data;  // the handle points here
    long size;
    long locked;
};

// 0 means off; a value n above 0 means the nth counted allocation from now fails.
std::atomic<long> g_fail_countdown{0};
thread_local bool t_nofail = false;

PtrHead *head_of(void *p) { return static_cast<PtrHead *>(p) - 1; }

}  // namespace

namespace zav {

// Saving the old flag lets scopes nest: leaving an inner one keeps the outer exemption.
NoFailScope::NoFailScope() : saved(t_nofail) { t_nofail = true; }
NoFailScope::~NoFailScope() { t_nofail = saved; }

bool allocation_should_fail() {
    // The countdown is almost always off: test it before the thread-local flag, which costs a
    // call in a shared library.
    long n = g_fail_countdown.load(std::memory_order_relaxed);
    if (n <= 0 || t_nofail) return false;
    // Each counted allocation takes one step, even with several threads. From 3, two calls bring
    // it to 2 and 1 and return false; the third brings it to 0 and returns true. A failed exchange
    // reloads n, so the loop ends if another thread reached 0 first.
    while (n > 0) {
        if (g_fail_countdown.compare_exchange_weak(n, n - 1, std::memory_order_relaxed))
            return n == 1;
    }
    return false;
}

void *raw_alloc(size_t bytes, bool clear) {
    if (allocation_should_fail()) return nullptr;
    // A zero-size request still asks for a byte, so null means failure.
    if (bytes == 0) bytes = 1;
    return clear ? std::calloc(1, bytes) : std::malloc(bytes);
}

}  // namespace zav

extern "C" {

void zav_test_fail_allocation(long n) { g_fail_countdown.store(n > 0 ? n : 0); }
long zav_test_fail_allocation_pending(void) { return g_fail_countdown.load(); }

static void *newptr(long size, bool clear) {
    if (size < 0) return nullptr;
    auto *h = static_cast<PtrHead *>(zav::raw_alloc(sizeof(PtrHead) + size_t(size), clear));
    if (!h) return nullptr;
    h->size = size;
    h->reserved = 0;
    return h + 1;
}

void *sysmem_newptr(long size) { return newptr(size, false); }
void *sysmem_newptrclear(long size) { return newptr(size, true); }

void *sysmem_resizeptr(void *p, long size) {
    if (!p) return sysmem_newptr(size);
    if (size < 0) return nullptr;
    if (zav::allocation_should_fail()) return nullptr;
    // realloc does not pass through raw_alloc, hence the separate hook test above. On failure the
    // old block and its recorded size stay as they were; bytes gained by growing are not cleared.
    auto *h = static_cast<PtrHead *>(std::realloc(head_of(p), sizeof(PtrHead) + size_t(size)));
    if (!h) return nullptr;
    h->size = size;
    return h + 1;
}

long sysmem_ptrsize(void *p) { return p ? head_of(p)->size : 0; }

void sysmem_freeptr(void *p) {
    if (p) std::free(head_of(p));
}

void sysmem_copyptr(const void *src, void *dst, long bytes) {
    if (src && dst && bytes > 0) std::memmove(dst, src, size_t(bytes));
}

static zav_handle newhandle(long size, bool clear) {
    if (size < 0) return nullptr;
    // Cleared, so the handle starts unlocked. Record and data count as two allocations: a
    // countdown of 2 fails the data, and the record is given back.
    auto *r = static_cast<HandleRec *>(zav::raw_alloc(sizeof(HandleRec), true));
    if (!r) return nullptr;
    r->data = static_cast<char *>(zav::raw_alloc(size_t(size), clear));
    if (!r->data) {
        std::free(r);
        return nullptr;
    }
    r->size = size;
    return &r->data;
}

zav_handle sysmem_newhandle(long size) { return newhandle(size, false); }
zav_handle sysmem_newhandleclear(long size) { return newhandle(size, true); }

static HandleRec *rec_of(zav_handle h) { return reinterpret_cast<HandleRec *>(h); }

long sysmem_handlesize(zav_handle h) { return h ? rec_of(h)->size : 0; }

zav_err sysmem_resizehandle(zav_handle h, long size) {
    if (!h) return ZAV_ERR_INVALID_PTR;
    if (size < 0) return ZAV_ERR_GENERIC;
    if (zav::allocation_should_fail()) return ZAV_ERR_OUT_OF_MEMORY;
    HandleRec *r = rec_of(h);
    // realloc may free the block when asked for 0 bytes, so 1 is asked for while the size is
    // recorded as 0. The data may move; the record, and so the handle, does not.
    char *d = static_cast<char *>(std::realloc(r->data, size ? size_t(size) : 1));
    if (!d) return ZAV_ERR_OUT_OF_MEMORY;
    r->data = d;
    r->size = size;
    return ZAV_ERR_NONE;
}

long sysmem_lockhandle(zav_handle h, long lock) {
    if (!h) return 0;
    HandleRec *r = rec_of(h);
    long was = r->locked;
    r->locked = lock ? 1 : 0;
    return was;
}

void sysmem_freehandle(zav_handle h) {
    if (!h) return;
    HandleRec *r = rec_of(h);
    std::free(r->data);
    std::free(r);
}

}  // extern "C"
