// The functor guard: one library-wide reader-writer lock between functor evaluations and the
// setters that change functors.
//
// Evaluation only reads a functor, so any number of threads evaluate at once. A setter frees
// and rewrites what evaluations read (knot arrays, tables, sub-functors), so it must never
// overlap one. The rules:
// - Shared: every functor-operator calculation holds it for its whole "matrix_calc", and each
//   piece it hands to the parallel calculator holds it again on its worker; "eval" holds it.
//   Plain interface calls take nothing: they run inside a holder's hold.
// - Exclusive: every functor attribute setter, and every method that changes a functor, holds
//   it while it changes anything.
// - Re-entrant on one thread: shared inside shared, shared inside exclusive and exclusive inside
//   exclusive never wait (a setter that sets a sub-functor's attribute, a calculation nested in
//   another).
// - Shared never waits for a setter that is only waiting, so a calculation nested in another
//   (on the same thread or on a worker of the outer one) always gets in.
// - A setter on a thread that holds it shared would wait for itself (or for the workers it is
//   waiting for): it takes nothing and answers 'EROR'. So a setter called from inside an
//   evaluation changes nothing and answers 'EROR'.
// - Never start a split calculation while holding it exclusively: its workers would wait.
//
// Retiring: a table that a lazy build inside an evaluation replaces may still be read by
// another evaluation. Hand it to retire(): it is freed at once when no calculation holds the
// guard, else when the last shared holder leaves.
#ifndef KVD_FUNCTOR_GUARD_H
#define KVD_FUNCTOR_GUARD_H

#include "kvd_base.h"

extern "C" {
KVD_EXPORT void kvd_functor_guard_enter_shared(void);
KVD_EXPORT void kvd_functor_guard_leave_shared(void);
/* 0 when held; 'EROR' (nothing held) on a thread that holds the guard shared. */
KVD_EXPORT kvd_err kvd_functor_guard_enter_exclusive(void);
KVD_EXPORT void kvd_functor_guard_leave_exclusive(void);
/* free_fn(p) now when no calculation holds the guard, else when the last one leaves. */
KVD_EXPORT void kvd_functor_guard_retire(void *p, void (*free_fn)(void *));
}

namespace kvd::functor {

// Held for a calculation or an evaluation by message.
class SharedHold {
  public:
    SharedHold() { kvd_functor_guard_enter_shared(); }
    ~SharedHold() { kvd_functor_guard_leave_shared(); }
    SharedHold(const SharedHold &) = delete;
    SharedHold &operator=(const SharedHold &) = delete;
};

// Held by a setter; test it before changing anything:
//     kvd::functor::SetterHold hold;
//     if (!hold) return KVD_ERR_GENERIC;
class SetterHold {
  public:
    SetterHold() : held_(kvd_functor_guard_enter_exclusive() == KVD_ERR_NONE) {}
    ~SetterHold() {
        if (held_) kvd_functor_guard_leave_exclusive();
    }
    SetterHold(const SetterHold &) = delete;
    SetterHold &operator=(const SetterHold &) = delete;
    explicit operator bool() const { return held_; }

  private:
    bool held_;
};

inline void retire(void *p, void (*free_fn)(void *)) { kvd_functor_guard_retire(p, free_fn); }

}  // namespace kvd::functor

#endif
