// A fixed pool of worker threads fed by a FIFO queue.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace zelmun::sdk {

/// `n` threads take tasks of type T in arrival order and hand each to `calistir`.
/// `Ekle` never waits for a worker: a worker thread is a slot, and tasks beyond the
/// slots wait in the queue. The destructor finishes every queued task and joins.
///
/// Waking a sleeping thread is the dearest step of a hand-off, so the pool wakes as
/// few as it can. A worker that runs out of tasks looks at the queue for a short
/// while before it sleeps, and while any worker is awake without a task, a new task
/// is left to it instead of waking another. A worker that takes a task and sees more
/// behind it wakes one sleeper first, so tasks that run long still spread over
/// every slot. Sleepers are woken most recent first: that thread's stack and cache
/// are the warmest.
template <class T>
class Havuz {
 public:
  Havuz(std::size_t n, std::function<void(T&)> calistir) : calistir_(std::move(calistir)) {
    zil_.reserve(n);
    uyuyan_.reserve(n);  // pushing a sleeper never allocates
    isciler_.reserve(n);
    try {
      for (std::size_t i = 0; i < n; ++i) {
        Zil& z = *zil_.emplace_back(std::make_unique<Zil>());
        {
          std::lock_guard lk(mu_);
          ++arayan_;  // counted as looking until it first goes to sleep
        }
        isciler_.emplace_back([this, &z] { isle(z); });
      }
    } catch (...) {
      kapat();
      throw;
    }
  }
  ~Havuz() { kapat(); }
  Havuz(const Havuz&) = delete;
  Havuz& operator=(const Havuz&) = delete;

  void Ekle(T is) {
    Zil* uyanacak = nullptr;
    {
      std::lock_guard lk(mu_);
      kuyruk_.push_back(std::move(is));
      bekleyen_.store(kuyruk_.size(), std::memory_order_relaxed);
      if (arayan_ == 0) uyanacak = uyuyanAl();
    }
    if (uyanacak) uyanacak->Cal();
  }

 private:
  /// One sleeping worker's bell.
  struct Zil {
    std::atomic<std::uint32_t> durum{0};
    void Bekle() {
      durum.wait(0, std::memory_order_acquire);
      durum.store(0, std::memory_order_relaxed);
    }
    void Cal() {
      durum.store(1, std::memory_order_release);
      durum.notify_one();
    }
  };

  using Saat = std::chrono::steady_clock;

  // The longest look before sleeping. Sleeping and being woken cost a thread about
  // as much CPU time as this on a virtual machine, and the reader's wake-up call
  // comes on top, so looking this long costs little more than the sleep it saves.
  static constexpr std::chrono::nanoseconds enUzunBakma = std::chrono::microseconds(50);

  // Looks at the queue until it holds a task or `sure` is over.
  void bak(std::chrono::nanoseconds sure) const noexcept {
    if (sure <= std::chrono::nanoseconds::zero()) return;
    const auto son = Saat::now() + sure;
    do {
      for (int i = 0; i < 16; ++i) {
        if (bekleyen_.load(std::memory_order_relaxed) != 0) return;
        dinlen();
      }
    } while (Saat::now() < son);
  }

  static void dinlen() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }

  // Takes the sleeper to wake, counted as looking from now on. Under mu_.
  Zil* uyuyanAl() {
    if (uyuyan_.empty()) return nullptr;
    Zil* z = uyuyan_.back();
    uyuyan_.pop_back();
    ++arayan_;
    return z;
  }

  void kapat() {
    std::vector<Zil*> uyanacak;
    {
      std::lock_guard lk(mu_);
      kapali_ = true;
      uyanacak.swap(uyuyan_);
    }
    for (Zil* z : uyanacak) z->Cal();
    for (auto& t : isciler_) {
      if (t.joinable()) t.join();
    }
  }

  void isle(Zil& zil) {
    // Set while this worker is the one that looks: when it began to wait.
    std::optional<Saat::time_point> bekleyisBasi;
    std::unique_lock lk(mu_);
    for (;;) {
      // Here this worker holds mu_ and is counted in arayan_.
      if (!kuyruk_.empty()) {
        T is = std::move(kuyruk_.front());
        kuyruk_.pop_front();
        bekleyen_.store(kuyruk_.size(), std::memory_order_relaxed);
        --arayan_;
        if (bekleyisBasi) {
          // The next look lasts twice this wait, or nothing after a long wait: a
          // look only pays when tasks come closer together than a sleep costs.
          const auto bekleyis = Saat::now() - *bekleyisBasi;
          bakma_ = bekleyis < enUzunBakma / 2 ? 2 * bekleyis : std::chrono::nanoseconds::zero();
          bekleyisBasi.reset();
        }
        Zil* uyanacak = !kuyruk_.empty() && arayan_ == 0 ? uyuyanAl() : nullptr;
        lk.unlock();
        if (uyanacak) uyanacak->Cal();
        calistir_(is);
        lk.lock();
        ++arayan_;
        continue;
      }
      if (kapali_) {
        --arayan_;
        return;
      }
      if (!bakan_ && !bekleyisBasi) {
        // One worker looks at a time; the others would only take CPU time from it.
        bakan_ = true;
        bekleyisBasi = Saat::now();
        const auto sure = bakma_;
        lk.unlock();
        bak(sure);
        lk.lock();
        bakan_ = false;
        if (!kuyruk_.empty() || kapali_) continue;
      }
      --arayan_;
      uyuyan_.push_back(&zil);
      lk.unlock();
      zil.Bekle();  // whoever rang counted this worker as looking again
      lk.lock();
    }
  }

  std::function<void(T&)> calistir_;
  std::mutex mu_;
  std::deque<T> kuyruk_;                    // guarded by mu_
  std::vector<Zil*> uyuyan_;                // guarded by mu_: sleepers, the latest last
  int arayan_ = 0;                          // guarded by mu_: awake workers without a task
  bool kapali_ = false;                     // guarded by mu_
  bool bakan_ = false;                      // guarded by mu_: a worker is looking before it sleeps
  std::chrono::nanoseconds bakma_{0};       // guarded by mu_: how long the next look lasts
  std::atomic<std::size_t> bekleyen_{0};    // the queue's length, for the look without mu_
  std::vector<std::unique_ptr<Zil>> zil_;
  std::vector<std::thread> isciler_;
};

}  // namespace zelmun::sdk
