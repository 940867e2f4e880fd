// Telling boxes that a value changed. A touch runs patch code (the box's attribute
// notifications), and that code may free or relink nodes; every touch is counted, so that a walk
// over nodes knows when what it holds must be checked again.
#pragma once

#include <atomic>

#include "kvd_attr.h"

namespace kvd::spatial {

// One count for the whole library: a touch on another thread only makes a walk check its
// entries when it need not, and reading the count costs a plain load.
inline std::atomic<unsigned long> g_touches{0};

inline unsigned long touches() { return g_touches.load(std::memory_order_relaxed); }

// Counts a call into an object the node does not know (a target, a child's box): it may run
// patch code just as a touch does.
inline void outside_call() { g_touches.fetch_add(1, std::memory_order_relaxed); }

// Touches the attribute on o's box when o sits in a distinct box that has it.
inline void touch(void *o, zav_symbol *name) {
    outside_call();
    kvd_attr_user_touch(o, name);
}

}  // namespace kvd::spatial
