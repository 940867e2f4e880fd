// The streaming baseline of the benchmarks: a pool of 7 waiting threads that share each pass
// with the caller, as the parallel calculator runs its workers, and the attribute that lets the
// compiler vectorise a baseline loop at any optimisation level.
#ifndef KVD_BENCH_STREAMERS_H
#define KVD_BENCH_STREAMERS_H

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kvd_bench {

class Streamers {
  public:
    static constexpr int kThreads = 8;
    Streamers() {
        for (int i = 0; i < kThreads - 1; i++) threads_.emplace_back([this, i] { loop(i); });
    }
    ~Streamers() {
        {
            std::lock_guard<std::mutex> g(m_);
            stop_ = true;
            generation_++;
        }
        wake_.notify_all();
        for (auto &t : threads_) t.join();
    }
    // Runs job(part) for parts 0..7, part 7 on the calling thread.
    void run(const std::function<void(int)> &job) {
        {
            std::lock_guard<std::mutex> g(m_);
            job_ = &job;
            pending_ = kThreads - 1;
            generation_++;
        }
        wake_.notify_all();
        job(kThreads - 1);
        std::unique_lock<std::mutex> l(m_);
        done_.wait(l, [this] { return pending_ == 0; });
    }

  private:
    void loop(int part) {
        long seen = 0;
        for (;;) {
            const std::function<void(int)> *job;
            {
                std::unique_lock<std::mutex> l(m_);
                wake_.wait(l, [&] { return generation_ != seen; });
                seen = generation_;
                if (stop_) return;
                job = job_;
            }
            (*job)(part);
            std::lock_guard<std::mutex> g(m_);
            if (--pending_ == 0) done_.notify_one();
        }
    }
    std::mutex m_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    const std::function<void(int)> *job_ = nullptr;
    long generation_ = 0;
    int pending_ = 0;
    bool stop_ = false;
};

}  // namespace kvd_bench

// Vectorised by the compiler at any optimisation level, as a baseline should be.
#if defined(__GNUC__) && !defined(__clang__)
#define KVD_BENCH_VECTORIZE __attribute__((optimize("O3")))
#else
#define KVD_BENCH_VECTORIZE
#endif

namespace kvd_bench {

// The baseline's loop: o = op(a, b) over n elements.
template <class T, class Op>
KVD_BENCH_VECTORIZE void stream(const T *__restrict a, const T *__restrict b, T *__restrict o, long n, Op op) {
    for (long i = 0; i < n; i++) o[i] = op(a[i], b[i]);
}

}  // namespace kvd_bench

#endif
