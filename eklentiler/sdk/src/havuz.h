// A fixed pool of worker threads fed by a FIFO queue.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zelmun::sdk {

/// `n` threads take tasks of type T in arrival order and hand each to `calistir`.
/// `Ekle` never waits for a worker: a worker thread is a slot, and tasks beyond the
/// slots wait in the queue. The destructor finishes every queued task and joins.
template <class T>
class Havuz {
 public:
  Havuz(std::size_t n, std::function<void(T&)> calistir) : calistir_(std::move(calistir)) {
    isciler_.reserve(n);
    try {
      for (std::size_t i = 0; i < n; ++i) isciler_.emplace_back([this] { isle(); });
    } catch (...) {
      kapat();
      throw;
    }
  }
  ~Havuz() { kapat(); }
  Havuz(const Havuz&) = delete;
  Havuz& operator=(const Havuz&) = delete;

  void Ekle(T is) {
    {
      std::lock_guard lk(mu_);
      kuyruk_.push_back(std::move(is));
    }
    cv_.notify_one();
  }

 private:
  void kapat() {
    {
      std::lock_guard lk(mu_);
      kapali_ = true;
    }
    cv_.notify_all();
    for (auto& t : isciler_) {
      if (t.joinable()) t.join();
    }
  }

  void isle() {
    for (;;) {
      std::unique_lock lk(mu_);
      cv_.wait(lk, [this] { return kapali_ || !kuyruk_.empty(); });
      if (kuyruk_.empty()) return;  // closed and drained
      T is = std::move(kuyruk_.front());
      kuyruk_.pop_front();
      lk.unlock();
      calistir_(is);
    }
  }

  std::function<void(T&)> calistir_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<T> kuyruk_;  // guarded by mu_
  bool kapali_ = false;   // guarded by mu_
  std::vector<std::thread> isciler_;
};

}  // namespace zelmun::sdk
