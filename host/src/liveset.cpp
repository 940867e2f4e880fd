// The set of live objects, which object_valid and object_free consult so that a freed or foreign
// pointer is never read.
//
// A bitmap over the address space: one bit per 16-byte step (objects start 16-byte aligned, each
// at its own step), in leaves of 1 MB of addresses reached through two levels of pointers. Objects
// made one after another sit side by side, so their bits share cache lines, where a hash set
// would touch a line of its own for each. Nodes are made on first use and kept for the process:
// their size is bounded by the address range objects ever took (1/128 of it).
//
// Locking: bits change by atomic operations and membership is one load, without a lock. Removing
// an object and every decision that reads the object behind the pointer (LiveLock) also hold the
// pointer's stripe of a set of mutexes, so a pointer found live under that lock stays live, and
// readable, until the lock is released. Making a node takes a mutex of its own.
#include "core.h"

#include <cstddef>
#include <new>

namespace {

constexpr unsigned kStepBits = 4;   // 16-byte steps
constexpr unsigned kLeafBits = 20;  // a leaf covers 1 MB
constexpr unsigned kMidBits = 14;   // a middle node covers 2^34 bytes
constexpr unsigned kTopBits = 14;   // the root covers 2^48 bytes: every user-space address
constexpr unsigned kAddressBits = kLeafBits + kMidBits + kTopBits;
constexpr size_t kLeafWords = (size_t(1) << (kLeafBits - kStepBits)) / 64;
constexpr size_t kMidSlots = size_t(1) << kMidBits;
constexpr size_t kTopSlots = size_t(1) << kTopBits;
static_assert(alignof(std::max_align_t) >= (1u << kStepBits), "allocations start on a step");

using Word = std::atomic<uint64_t>;
struct Leaf {
    Word words[kLeafWords];
};
struct Mid {
    std::atomic<Leaf *> leaves[kMidSlots];
};

constinit std::atomic<Mid *> g_top[kTopSlots] = {};

std::mutex &node_lock() {
    static std::mutex m;
    return m;
}

struct alignas(64) Stripe {
    std::mutex lock;
};
constexpr unsigned kStripeBits = 6;
Stripe g_stripes[size_t(1) << kStripeBits];

std::mutex &stripe_of(uintptr_t a) {
    return g_stripes[(uint64_t(a) * 0x9E3779B97F4A7C15ull) >> (64 - kStripeBits)].lock;
}

size_t top_index(uintptr_t a) { return size_t(a >> (kLeafBits + kMidBits)); }
size_t mid_index(uintptr_t a) { return size_t(a >> kLeafBits) & (kMidSlots - 1); }
size_t word_index(uintptr_t a) { return size_t(a & ((uintptr_t(1) << kLeafBits) - 1)) >> (kStepBits + 6); }
uint64_t bit_of(uintptr_t a) { return uint64_t(1) << ((a >> kStepBits) & 63); }

// Only addresses on a step inside the covered range can be objects.
bool coverable(uintptr_t a) { return a && !(a & ((1u << kStepBits) - 1)) && !(a >> kAddressBits); }

// The word holding a's bit, or null when its leaf was never made.
Word *word_of(uintptr_t a) {
    Mid *mid = g_top[top_index(a)].load(std::memory_order_acquire);
    if (!mid) return nullptr;
    Leaf *leaf = mid->leaves[mid_index(a)].load(std::memory_order_acquire);
    return leaf ? &leaf->words[word_index(a)] : nullptr;
}

// The word for a, making its nodes when needed; null when memory runs out.
Word *word_made(uintptr_t a) {
    if (Word *w = word_of(a)) return w;
    std::lock_guard g(node_lock());
    std::atomic<Mid *> &top = g_top[top_index(a)];
    Mid *mid = top.load(std::memory_order_acquire);
    if (!mid) {
        if (!(mid = new (std::nothrow) Mid())) return nullptr;
        top.store(mid, std::memory_order_release);
    }
    std::atomic<Leaf *> &slot = mid->leaves[mid_index(a)];
    Leaf *leaf = slot.load(std::memory_order_acquire);
    if (!leaf) {
        if (!(leaf = new (std::nothrow) Leaf())) return nullptr;
        slot.store(leaf, std::memory_order_release);
    }
    return &leaf->words[word_index(a)];
}

bool contains(uintptr_t a) {
    if (!coverable(a)) return false;
    Word *w = word_of(a);
    return w && (w->load(std::memory_order_acquire) & bit_of(a));
}

}  // namespace

namespace zav {

bool live_insert(void *o) {
    const uintptr_t a = uintptr_t(o);
    if (!coverable(a)) return false;
    Word *w = word_made(a);
    if (!w) return false;
    w->fetch_or(bit_of(a), std::memory_order_release);
    return true;
}

void live_erase(void *o) {
    const uintptr_t a = uintptr_t(o);
    if (!coverable(a)) return;
    std::lock_guard g(stripe_of(a));
    if (Word *w = word_of(a)) w->fetch_and(~bit_of(a), std::memory_order_release);
}

bool live_contains(const void *o) { return contains(uintptr_t(o)); }

LiveLock::LiveLock(const void *o) : lock_(&stripe_of(uintptr_t(o))) {
    lock_->lock();
    live_ = contains(uintptr_t(o));
}

LiveLock::~LiveLock() { lock_->unlock(); }

}  // namespace zav
