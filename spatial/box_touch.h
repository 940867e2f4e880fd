// Telling boxes that a value changed. A touch runs patch code (the box's attribute
// notifications), and that code may free or relink nodes; every touch is counted, so that a walk
// over nodes knows when what it holds must be checked again.
#pragma once

#include "kvd_attr.h"

namespace kvd::spatial {

// Touches run on the thread of the call that makes them, so one count per thread is enough.
inline thread_local unsigned long t_touches = 0;

inline unsigned long touches() { return t_touches; }

// Counts a call into an object the node does not know (a target, a child's box): it may run
// patch code just as a touch does.
inline void outside_call() { ++t_touches; }

// Touches the attribute on o's box when o sits in a distinct box that has it.
inline void touch(void *o, zav_symbol *name) {
    ++t_touches;
    kvd_attr_user_touch(o, name);
}

}  // namespace kvd::spatial
