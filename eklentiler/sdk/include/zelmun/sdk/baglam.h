// Contexts: when a call's waiting has to end.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "zelmun/sdk/disa.h"

namespace zelmun::sdk {

/// Something a waiting task can be woken through when a context is cancelled.
class ZELMUN_SDK_API Uyandirici {
 public:
  virtual ~Uyandirici() = default;
  /// Called when the context it was registered with is cancelled, on the thread
  /// that cancels it and with no lock of the context held; it should not block.
  virtual void Uyan() = 0;
};

/// The end of a wait: a context ends at its deadline or when it is cancelled, and
/// then so do all contexts derived from it.
///
/// The background context (`Arkaplan()`) never ends. `SureIle` derives a context
/// that also ends after a time, measured on the steady clock. No thread or timer
/// runs for a deadline: a waiter waits until the earliest deadline itself, and a
/// cancellation wakes the waiters registered with `Kaydet`.
///
///     Baglam ctx = c.Ctx.SureIle(std::chrono::seconds(5));
///     // ... wait with ctx ...
///     ctx.Iptal();  // done: let go of it
///
/// A `Baglam` is a cheap shared handle; copies name the same context, and every
/// operation is safe from any thread.
class ZELMUN_SDK_API Baglam {
 public:
  /// The clock of every deadline.
  using Saat = std::chrono::steady_clock;

  /// The background context: no deadline, never cancelled.
  Baglam() noexcept = default;
  /// The background context, by name.
  static Baglam Arkaplan() noexcept { return Baglam(); }

  /// A child that ends when this context ends, or `sure` from now, or when it is
  /// cancelled itself, whichever comes first.
  Baglam SureIle(std::chrono::nanoseconds sure) const;
  /// Ends this context and every context derived from it; waiters wake at once.
  void Iptal() const;

  /// True once the context has ended.
  bool Bitti() const;
  /// The earliest deadline of this context and its ancestors, if there is one.
  std::optional<Saat::time_point> SonAn() const noexcept;

  /// Registers `u` to be woken when this context or an ancestor is cancelled; the
  /// returned handle unregisters it when destroyed. A context that cannot be
  /// cancelled returns an empty handle.
  [[nodiscard]] std::shared_ptr<void> Kaydet(std::weak_ptr<Uyandirici> u) const;

 private:
  struct Durum;
  explicit Baglam(std::shared_ptr<Durum> d) noexcept : d_(std::move(d)) {}
  std::shared_ptr<Durum> d_;  // null: the background context
};

}  // namespace zelmun::sdk
