// Locks the compiler checks. With clang, -Wthread-safety proves that every field
// marked GUARDED_BY(mu) is touched only while `mu` is held, and that the functions
// marked REQUIRES(mu) are called only then; with other compilers the marks are
// empty and the types are plain mutexes. The library's own code takes these
// instead of std::mutex, std::lock_guard and std::unique_lock, which libstdc++
// does not annotate.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>

#if defined(__clang__)
#define ZELMUN_TSA(x) __attribute__((x))
#else
#define ZELMUN_TSA(x)
#endif

#define CAPABILITY(x) ZELMUN_TSA(capability(x))
#define SCOPED_CAPABILITY ZELMUN_TSA(scoped_lockable)
#define GUARDED_BY(x) ZELMUN_TSA(guarded_by(x))
#define PT_GUARDED_BY(x) ZELMUN_TSA(pt_guarded_by(x))
#define REQUIRES(...) ZELMUN_TSA(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) ZELMUN_TSA(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) ZELMUN_TSA(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) ZELMUN_TSA(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) ZELMUN_TSA(release_shared_capability(__VA_ARGS__))
#define RELEASE_GENERIC(...) ZELMUN_TSA(release_generic_capability(__VA_ARGS__))
#define EXCLUDES(...) ZELMUN_TSA(locks_excluded(__VA_ARGS__))

namespace zelmun::sdk {

/// A mutex the analysis knows. Taken with `KilitTut` or, for readers of a
/// `PaylasimliKilit`, `OkurTut`.
class CAPABILITY("mutex") Kilit {
 public:
  void lock() ACQUIRE() { mu_.lock(); }
  void unlock() RELEASE() { mu_.unlock(); }

 private:
  friend class KilitTut;
  std::mutex mu_;
};

/// Holds a `Kilit` for its scope, like std::unique_lock: it may let go and take
/// the lock again, and waits on condition variables.
class SCOPED_CAPABILITY KilitTut {
 public:
  explicit KilitTut(Kilit& k) ACQUIRE(k) : lk_(k.mu_) {}
  ~KilitTut() RELEASE() {}
  KilitTut(const KilitTut&) = delete;
  KilitTut& operator=(const KilitTut&) = delete;

  void Birak() RELEASE() { lk_.unlock(); }
  void Al() ACQUIRE() { lk_.lock(); }

  /// Lets go of the lock until `cv` is notified (or wakes spuriously), then holds
  /// it again. Callers loop on their own condition, which the analysis can see.
  void Bekle(std::condition_variable& cv) { cv.wait(lk_); }
  /// The same with a deadline.
  template <class Saat, class Sure>
  std::cv_status BekleKadar(std::condition_variable& cv, const std::chrono::time_point<Saat, Sure>& an) {
    return cv.wait_until(lk_, an);
  }

 private:
  std::unique_lock<std::mutex> lk_;
};

/// A reader-writer mutex the analysis knows: writers take it with
/// `PaylasimliKilit::lock` through `YazarTut`, readers with `OkurTut`.
class CAPABILITY("mutex") PaylasimliKilit {
 public:
  void lock() ACQUIRE() { mu_.lock(); }
  void unlock() RELEASE() { mu_.unlock(); }
  void lock_shared() ACQUIRE_SHARED() { mu_.lock_shared(); }
  void unlock_shared() RELEASE_SHARED() { mu_.unlock_shared(); }

 private:
  std::shared_mutex mu_;
};

/// Holds a `PaylasimliKilit` exclusively for its scope.
class SCOPED_CAPABILITY YazarTut {
 public:
  explicit YazarTut(PaylasimliKilit& k) ACQUIRE(k) : k_(k) { k_.lock(); }
  ~YazarTut() RELEASE() { k_.unlock(); }
  YazarTut(const YazarTut&) = delete;
  YazarTut& operator=(const YazarTut&) = delete;

 private:
  PaylasimliKilit& k_;
};

/// Holds a `PaylasimliKilit` shared for its scope.
class SCOPED_CAPABILITY OkurTut {
 public:
  explicit OkurTut(PaylasimliKilit& k) ACQUIRE_SHARED(k) : k_(k) { k_.lock_shared(); }
  ~OkurTut() RELEASE_GENERIC() { k_.unlock_shared(); }
  OkurTut(const OkurTut&) = delete;
  OkurTut& operator=(const OkurTut&) = delete;

 private:
  PaylasimliKilit& k_;
};

}  // namespace zelmun::sdk
