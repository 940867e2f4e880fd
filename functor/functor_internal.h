// Functor library internals shared by its files.
#ifndef KVD_FUNCTOR_INTERNAL_H
#define KVD_FUNCTOR_INTERNAL_H

#include <atomic>
#include <mutex>

#include "kvd_base.h"
#include "runtime/kit_class.h"

namespace kvd::functor {

// A host method as the function type it was added with.
template <class F> inline F fn_as(zav_method m) { return kit::function_cast<F>(m); }
// A function whose object argument is its class's own struct, as the generic type callers use.
template <class To, class From> inline To fn_cast(From *f) { return kit::function_cast<To>(f); }

// Runs a function once, however many threads arrive first; later calls cost one acquire load.
// (std::call_once goes through thread-local storage on every call, too slow for evaluators.)
class Once {
  public:
    template <class F> void operator()(F &&f) {
        if (done_.load(std::memory_order_acquire)) return;
        std::lock_guard<std::mutex> lock(m_);
        if (done_.load(std::memory_order_relaxed)) return;
        f();
        done_.store(true, std::memory_order_release);
    }

  private:
    std::atomic<bool> done_{false};
    std::mutex m_;
};

// Creates the registry (once; later calls do nothing). 'OMEM' when the host made no table.
kvd_err registry_init();

}  // namespace kvd::functor

#endif
