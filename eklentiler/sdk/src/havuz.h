// The reader loop and its worker slots: a leader/follower group of threads.
#pragma once

#include <sched.h>
#if defined(__linux__)
#include <sys/sysinfo.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "kilit.h"

namespace zelmun::sdk {

/// Reads tasks of type T with `oku` and runs each with `calistir`, at most `n` at
/// once; reading never waits for a task to end.
///
/// Order: tasks take their slots in arrival order, and that is all that is
/// promised. Which task runs in a slot is fixed with the group's lock held, but the
/// thread then starts it only once it runs again: the reader that passed the reading
/// on, or a sleeper that was rung, may be scheduled after the thread of a later
/// task (in bursts of four, the first task often starts last). With one slot,
/// taking a slot is starting, so there the order is strict.
///
/// `Surdur` runs the group on the calling thread and returns there once `oku` has
/// said the input ended and every task it gave has ended. It makes up to `n`
/// threads of its own on the way, one when it first needs it, and joins them before
/// it returns.
///
/// The scheme: one thread at a time is the reader (the leader) and calls `oku`.
/// When `oku` gives a task while a slot is free and no task is queued, the reader
/// passes the reading to another thread, then runs the task itself: the request
/// just read never waits for a sleeping thread to wake, and its reply is not held
/// up by that wake-up, which on a 2-vCPU virtual machine costs about as much as
/// the whole request. The new reader wakes while the task runs. When every slot
/// is busy or tasks are queued, the reader queues the task and reads on; a thread
/// that ends a task takes the next queued one. So reading has always passed to
/// another thread before a task starts, and it goes on while every slot is busy,
/// as with dedicated workers. A thread that ends a task while nobody is reading
/// becomes the reader without any wake-up.
///
/// The queue can only hold tasks while all `n` slots are busy: a thread that ends a
/// task looks at the queue before anything else. Idle threads therefore only wait
/// to become the reader or to be handed a task (below), never for the queue.
/// Sleepers are woken most recent first: that thread's stack and cache are the
/// warmest.
///
/// A task that `oku` marks `AyriGorev` is handed to a sleeping thread, if there is
/// one, and the reader reads on: for a large request the wake-up is nothing, and
/// what matters is memory. Run on the thread that read it, a request of megabytes
/// puts its body, its copies and its reply into one malloc arena, and freeing them
/// together leaves enough at the top of the heap for glibc to give it back to the
/// system and fault it in again for the next request (three brk calls and some
/// 600 page faults per 1 MiB request: 0.66 times the rate of the dedicated workers).
/// Read on one thread and run on another, as before, the two halves each stay under
/// glibc's trim threshold.
///
/// Measured with zelmun-surucu, this scheme against the dedicated workers it
/// replaced, in alternating rounds on the 2-vCPU VM (see docs/performans.md):
/// with the machine otherwise quiet, where waking a thread on an idle vCPU takes
/// some 45 us, a lockstep "merhaba" went from a 48 us to a 4 us round trip (3.2-3.6
/// times the rate, 9.5 us of CPU per request instead of 27) and pipelined
/// "merhaba" to 1.1 times the rate. With the machine busy, wake-ups are cheap and
/// the woken reader competes with the task for a CPU: lockstep "merhaba" then runs
/// at 0.8-0.9 times the former rate, with 0.5-0.65 us more CPU per request. Pings
/// never reach the pool and are unchanged.
///
/// The calling thread is one of the group: it may read, run tasks or sleep like the
/// others, and it alone ends the run. Once the reading has ended (whichever thread
/// saw the end rings it if it sleeps) and it has no task in hand, it leaves the
/// group, tells the others to leave once they have nothing left to run (a thread
/// that ends a task takes the queued ones first), and joins them. So `Surdur`
/// returns on the thread that called it, and only after every task has ended.
///
/// `oku` is called by one thread at a time, and each call begins after the one
/// before it returned (the hand-over goes through the group's lock), so it may keep
/// state without a lock of its own. `calistir` must not throw. What `oku` throws
/// ends the reading like the end of the input; it is thrown again from `Surdur`
/// once every task has ended.
template <class T>
class Havuz {
 public:
  /// What one call of the reader gave.
  enum class Adim {
    Son,        // the reading has ended
    Gorev,      // a task, in `is`
    AyriGorev,  // a task best run on a thread other than the reader's (see below)
  };
  /// Reads on until the next task or the end of the reading.
  using Okuyucu = std::function<Adim(T& is)>;

  Havuz(std::size_t n, Okuyucu oku, std::function<void(T&)> calistir)
      : n_(n == 0 ? 1 : n), oku_(std::move(oku)), calistir_(std::move(calistir)) {
    KilitTut lk(mu_);
    uyuyan_.reserve(n_ + 1);  // pushing a sleeper never allocates
    ziller_.reserve(n_);
    isciler_.reserve(n_);
  }
  ~Havuz() = default;  // every thread is joined before Surdur returns
  Havuz(const Havuz&) = delete;
  Havuz& operator=(const Havuz&) = delete;

  /// Runs the group until the reading has ended and every task has ended; once.
  /// Returns the error of the thread that could not be made, if one could not:
  /// reading then stopped there, and the task just read still ran.
  std::error_code Surdur() {
    dongu(cagiranZil_, true);
    std::vector<Zil*> uyanacak;
    std::vector<std::thread> isciler;
    std::error_code hata;
    std::exception_ptr istisna;
    {
      KilitTut lk(mu_);
      kapali_ = true;
      uyanacak.swap(uyuyan_);
      isciler.swap(isciler_);
      hata = hata_;
      istisna = istisna_;
    }
    for (Zil* z : uyanacak) z->Cal();
    for (auto& t : isciler) t.join();
    if (istisna) std::rethrow_exception(istisna);
    return hata;
  }

 private:
  /// One thread's bell, rung to make it the reader, to hand it a task, or at the
  /// end of the run (the caller's when the last task has ended, the others' to let
  /// them leave). A mutex and a condition variable rather than an atomic wait,
  /// which yields the CPU a few times before it sleeps: on a virtual machine each
  /// yield is a system call as dear as the sleep itself.
  struct Zil {
    Kilit mu;
    std::condition_variable cv;
    bool caldi GUARDED_BY(mu) = false;
    // Guarded by the group's lock, which the analysis cannot name from here:
    // rung (or made) to take up the reading and not yet looking,
    bool okumaya = false;
    // or rung to run this task, whose slot is already counted.
    std::optional<T> verilen;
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

  bool bos() const REQUIRES(mu_) { return bas_ == kuyruk_.size(); }

  // The calling thread's bell, when it sleeps: the reading has ended.
  Zil* cagiranUyanacak() REQUIRES(mu_) {
    for (auto it = uyuyan_.begin(); it != uyuyan_.end(); ++it) {
      if (*it == &cagiranZil_) {
        uyuyan_.erase(it);
        return &cagiranZil_;
      }
    }
    return nullptr;
  }

  T al() REQUIRES(mu_) {
    T is = std::move(kuyruk_[bas_++]);
    if (bos()) {
      // Drained: the room is kept for the next tasks, unless a burst made it large.
      if (kuyruk_.capacity() > 1024) {
        std::vector<T>().swap(kuyruk_);
      } else {
        kuyruk_.clear();
      }
      bas_ = 0;
    }
    return is;
  }

  void koy(T& is) REQUIRES(mu_) {
    if (kuyruk_.size() == kuyruk_.capacity() && bas_ != 0) {
      // Full, with taken tasks in front: make room by dropping them, not by growing.
      kuyruk_.erase(kuyruk_.begin(), kuyruk_.begin() + static_cast<std::ptrdiff_t>(bas_));
      bas_ = 0;
    }
    kuyruk_.push_back(std::move(is));
  }

  // The reading has just been let go: finds the thread that takes it up. Returns
  // the sleeper to ring, or nothing when a woken thread is already on its way or a
  // new thread was made. False when no thread could be made.
  bool devret(Zil*& uyanacak) REQUIRES(mu_) {
    uyanacak = nullptr;
    if (uyanan_ != 0) return true;  // it will find the reading free
    if (!uyuyan_.empty()) {
      uyanacak = uyuyan_.back();
      uyuyan_.pop_back();
      uyanacak->okumaya = true;
      ++uyanan_;
      return true;
    }
    // Nobody idle: the group grows by one. Made with the lock held, which the new
    // thread waits for; that happens at most n times in a run.
    try {
      Zil& z = *ziller_.emplace_back(std::make_unique<Zil>());
      z.okumaya = true;
      isciler_.emplace_back([this, &z] { dongu(z, false); });
    } catch (const std::system_error& e) {
      if (ziller_.size() > isciler_.size()) ziller_.pop_back();
      hata_ = e.code();
      return false;
    }
    ++uyanan_;
    return true;
  }

  // The reading has ended: returns the calling thread's bell when it sleeps, for it
  // to leave the group and end the run.
  Zil* okumaBitti() REQUIRES(mu_) {
    bitti_ = true;
    lider_ = false;
    return cagiranUyanacak();
  }

  // The life of one thread of the group: reading, running tasks, or asleep. Bells
  // are rung with the group's lock let go, so that every lock stays a leaf.
  void dongu(Zil& zil, const bool cagiran) {
    const bool nazik = nazikUyanabilir();
    KilitTut lk(mu_);
    for (;;) {
      if (zil.okumaya) {
        zil.okumaya = false;
        --uyanan_;
      }
      if (zil.verilen) {
        T is = std::move(*zil.verilen);
        zil.verilen.reset();
        lk.Birak();
        calistir_(is);
        lk.Al();
        --calisan_;
        continue;
      }
      if (!bos() && calisan_ < n_) {
        // Only right after this thread's task ended while all slots were busy: the
        // slot it left goes to the first task in line.
        T is = al();
        ++calisan_;
        lk.Birak();
        calistir_(is);
        lk.Al();
        --calisan_;
        continue;
      }
      if (!lider_ && !bitti_) {
        // This thread's turn to read: until it passes the reading on with a task in
        // hand, or the reading ends.
        lider_ = true;
        for (;;) {
          lk.Birak();
          T is;
          Adim ne = Adim::Son;
          std::exception_ptr istisna;
          try {
            ne = oku_(is);
          } catch (...) {
            istisna = std::current_exception();
          }
          lk.Al();
          Zil* cagiranZili = nullptr;
          if (ne == Adim::Son) {
            if (istisna) istisna_ = istisna;
            cagiranZili = okumaBitti();
          } else if (calisan_ == n_ || !bos()) {
            koy(is);  // its turn comes when a running task ends
            continue;
          } else if (ne == Adim::AyriGorev && !uyuyan_.empty()) {
            // Given to the latest sleeper, and this thread reads on.
            Zil* z = uyuyan_.back();
            uyuyan_.pop_back();
            z->verilen.emplace(std::move(is));
            ++calisan_;
            lk.Birak();
            z->Cal();
            lk.Al();
            continue;
          } else {
            lider_ = false;
            Zil* uyanacak = nullptr;
            if (devret(uyanacak)) {
              ++calisan_;
              lk.Birak();
              if (uyanacak) uyanacak->Cal();
              calistir_(is);
              lk.Al();
              --calisan_;
            } else {
              // Nobody can take the reading over: it ends here, and the task runs
              // from the queue, on this thread, like any other.
              koy(is);
              cagiranZili = okumaBitti();
            }
          }
          if (cagiranZili) {
            lk.Birak();
            cagiranZili->Cal();
            lk.Al();
          }
          break;
        }
        continue;
      }
      if (cagiran ? bitti_ : kapali_) return;
      uyuyan_.push_back(&zil);
      lk.Birak();
      const bool toplu = nazik && yogun();
      if (toplu) nazikUyan(true);
      zil.Bekle();
      if (toplu) nazikUyan(false);
      lk.Al();
    }
  }

  // On a busy machine a sleeper rung to take up the reading, woken as an ordinary
  // thread, preempts the task the ringer has just started (or the program on the
  // other CPU), only to block in read(2) a moment later; meanwhile the ringer, done,
  // usually takes the reading back itself. A lockstep "merhaba" took 3.6-4.5 times
  // the floor's median round trip there, with 4-6 times its CPU. Asleep on a busy
  // machine, a thread is therefore a batch thread, which the scheduler wakes without
  // preempting anyone: it runs once a CPU is free or at the next tick, and is
  // ordinary again from then on, so that it meets the next request like any other
  // thread (1.1-1.3 times the floor's round trip, see docs/performans.md). On a quiet
  // machine the two system calls cost more CPU than they save (3 us, and more
  // switches): nothing is changed there. Only a thread that runs under the ordinary
  // policy is changed; the others keep what they were given.
  static bool nazikUyanabilir() {
#if defined(__linux__) && defined(SCHED_BATCH)
    return ::sched_getscheduler(0) == SCHED_OTHER;
#else
    return false;
#endif
  }
  static void nazikUyan(const bool uyurken) {
#if defined(__linux__) && defined(SCHED_BATCH)
    const sched_param p{};
    (void)::sched_setscheduler(0, uyurken ? SCHED_BATCH : SCHED_OTHER, &p);
#else
    (void)uyurken;
#endif
  }
  // Busy: more runnable work than CPUs over the last minute, looked up at most every
  // 100 ms (one system call).
  static bool yogun() {
#if defined(__linux__)
    static const unsigned long cpu = std::max(1u, std::thread::hardware_concurrency());
    static std::atomic<std::int64_t> sonraki{0};
    static std::atomic<bool> durum{false};
    const std::int64_t simdi = std::chrono::steady_clock::now().time_since_epoch() / std::chrono::milliseconds(1);
    if (simdi >= sonraki.load(std::memory_order_relaxed)) {
      sonraki.store(simdi + 100, std::memory_order_relaxed);
      struct sysinfo si {};
      if (::sysinfo(&si) == 0) durum.store(si.loads[0] > cpu << SI_LOAD_SHIFT, std::memory_order_relaxed);
    }
    return durum.load(std::memory_order_relaxed);
#else
    return false;
#endif
  }

  const std::size_t n_;
  Okuyucu oku_;
  std::function<void(T&)> calistir_;
  Kilit mu_;
  // The queue: tasks from bas_ on are waiting, those before it were taken. A
  // vector, emptied whenever it drains, so steady traffic allocates nothing; a
  // deque allocates a block for every couple of tasks as large as a message.
  std::vector<T> kuyruk_ GUARDED_BY(mu_);
  std::size_t bas_ GUARDED_BY(mu_) = 0;
  std::size_t calisan_ GUARDED_BY(mu_) = 0;   // tasks running: slots taken
  std::vector<Zil*> uyuyan_ GUARDED_BY(mu_);  // sleepers, the latest last
  int uyanan_ GUARDED_BY(mu_) = 0;            // threads rung or made to read, not yet looking
  bool lider_ GUARDED_BY(mu_) = false;        // a thread reads
  bool bitti_ GUARDED_BY(mu_) = false;        // the reading has ended
  bool kapali_ GUARDED_BY(mu_) = false;       // the run has ended: the threads leave
  std::error_code hata_ GUARDED_BY(mu_);
  std::exception_ptr istisna_ GUARDED_BY(mu_);
  Zil cagiranZil_;
  std::vector<std::unique_ptr<Zil>> ziller_ GUARDED_BY(mu_);
  std::vector<std::thread> isciler_ GUARDED_BY(mu_);
};

}  // namespace zelmun::sdk
