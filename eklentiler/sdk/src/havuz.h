// A fixed pool of worker threads fed by a FIFO queue.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "kilit.h"

namespace zelmun::sdk {

/// `n` threads take tasks of type T in arrival order and hand each to `calistir`.
/// `Ekle` never waits for a worker: a worker thread is a slot, and tasks beyond the
/// slots wait in the queue. The destructor finishes every queued task and joins.
///
/// Waking a sleeping thread is the dearest step of a hand-off, so the pool wakes as
/// few as it can: while any worker is awake without a task, a new task is left to it
/// instead of waking another. A worker that takes a task and sees more behind it
/// wakes one sleeper first, so tasks that run long still spread over every slot.
/// Sleepers are woken most recent first: that thread's stack and cache are the
/// warmest.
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
          KilitTut lk(mu_);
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
      KilitTut lk(mu_);
      if (kuyruk_.size() == kuyruk_.capacity() && bas_ != 0) {
        // Full, with taken tasks in front: make room by dropping them, not by growing.
        kuyruk_.erase(kuyruk_.begin(), kuyruk_.begin() + static_cast<std::ptrdiff_t>(bas_));
        bas_ = 0;
      }
      kuyruk_.push_back(std::move(is));
      if (arayan_ == 0) uyanacak = uyuyanAl();
    }
    if (uyanacak) uyanacak->Cal();
  }

 private:
  /// One sleeping worker's bell. A mutex and a condition variable rather than an
  /// atomic wait, which yields the CPU a few times before it sleeps: on a virtual
  /// machine each yield is a system call as dear as the sleep itself.
  struct Zil {
    Kilit mu;
    std::condition_variable cv;
    bool caldi GUARDED_BY(mu) = false;
    void Bekle() {
      KilitTut lk(mu);
      while (!caldi) lk.Bekle(cv);
      caldi = false;
    }
    void Cal() {
      {
        KilitTut lk(mu);
        caldi = true;
      }
      cv.notify_one();
    }
  };

  // Takes the sleeper to wake, counted as looking from now on.
  Zil* uyuyanAl() REQUIRES(mu_) {
    if (uyuyan_.empty()) return nullptr;
    Zil* z = uyuyan_.back();
    uyuyan_.pop_back();
    ++arayan_;
    return z;
  }

  void kapat() {
    std::vector<Zil*> uyanacak;
    {
      KilitTut lk(mu_);
      kapali_ = true;
      uyanacak.swap(uyuyan_);
    }
    for (Zil* z : uyanacak) z->Cal();
    for (auto& t : isciler_) {
      if (t.joinable()) t.join();
    }
  }

  void isle(Zil& zil) {
    KilitTut lk(mu_);
    for (;;) {
      // Here this worker holds mu_ and is counted in arayan_.
      if (bas_ != kuyruk_.size()) {
        T is = std::move(kuyruk_[bas_++]);
        if (bas_ == kuyruk_.size()) {
          // Drained: the room is kept for the next tasks, unless a burst made it large.
          if (kuyruk_.capacity() > 1024) {
            std::vector<T>().swap(kuyruk_);
          } else {
            kuyruk_.clear();
          }
          bas_ = 0;
        }
        --arayan_;
        Zil* uyanacak = bas_ != kuyruk_.size() && arayan_ == 0 ? uyuyanAl() : nullptr;
        lk.Birak();
        if (uyanacak) uyanacak->Cal();
        calistir_(is);
        lk.Al();
        ++arayan_;
        continue;
      }
      if (kapali_) {
        --arayan_;
        return;
      }
      --arayan_;
      uyuyan_.push_back(&zil);
      lk.Birak();
      zil.Bekle();  // whoever rang counted this worker as looking again
      lk.Al();
    }
  }

  std::function<void(T&)> calistir_;
  Kilit mu_;
  // The queue: tasks from bas_ on are waiting, those before it were taken. A
  // vector, emptied whenever it drains, so steady traffic allocates nothing; a
  // deque allocates a block for every couple of tasks as large as a message.
  std::vector<T> kuyruk_ GUARDED_BY(mu_);
  std::size_t bas_ GUARDED_BY(mu_) = 0;
  std::vector<Zil*> uyuyan_ GUARDED_BY(mu_);  // sleepers, the latest last
  int arayan_ GUARDED_BY(mu_) = 0;            // awake workers without a task
  bool kapali_ GUARDED_BY(mu_) = false;
  std::vector<std::unique_ptr<Zil>> zil_;
  std::vector<std::thread> isciler_;
};

}  // namespace zelmun::sdk
