// Answering the plugin's own requests: approvals ("onay.iste"), by policy or by asking a person.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <thread>

#include "ekran.h"
#include "gorev.h"
#include "kilit.h"
#include "zelmun/konak/konak.h"

namespace zelmun::dene {

/// Takes the plugin's requests from the host's reader thread and answers them on a
/// thread of its own, one at a time, in arrival order: a question at the terminal
/// may wait for a person, and the reader must go on reading meanwhile.
///
/// Approvals ("onay.iste", from the host library's `onay` callback) are answered by
/// the `OnayKipi`: yes, no, never, or a y/N question. The question is read from
/// stdin when it is a terminal, else from /dev/tty; with no terminal at all the
/// answer is no, and stderr says so. Any other request gets the error -32601 "islem
/// desteklenmiyor", as a plugin answers a method it lacks.
///
/// Requests wait for their turn up to `maksBekleyenIstek` of them and
/// `maksBekleyenBayt` bytes of params in all; one past either is left unanswered
/// (the plugin's own deadline ends it) and counted, the first said at once and the
/// count at the end (`Durdur`). Approvals are held to the same numbers by the host
/// library first, which turns away those past them; their count is said at the end.
///
/// Lifetime: make it before the `Konak` whose callbacks call `Istek` and `Onay`, start it
/// with `Baslat` once the `Konak` exists, and `Durdur` it before the `Konak` goes;
/// destroy it after the `Konak`, whose reader thread may still call `Istek`. An
/// answer being written when the session ends is cut short by closing the plugin's
/// input: `DurIste`, `Konak::GirdiyiKapat`, then `Durdur`.
class Onaylayici {
 public:
  static constexpr std::size_t maksBekleyenIstek = 1024;
  static constexpr std::size_t maksBekleyenBayt = 16u << 20;

  Onaylayici(Ekran& ekran, OnayKipi kip);
  ~Onaylayici();
  Onaylayici(const Onaylayici&) = delete;
  Onaylayici& operator=(const Onaylayici&) = delete;

  /// A request of the plugin other than an approval; queued, never waits. Any thread.
  void Istek(const sdk::Mesaj& m);
  /// An approval request; queued, never waits. Any thread.
  void Onay(konak::OnayIstegi o);
  /// Starts answering through `k`.
  void Baslat(konak::Konak& k);
  /// Asks the thread to stop, without waiting for it: it takes no further request,
  /// drops a question still on the terminal, and says nothing of an answer that
  /// fails from now on, since the session is ending.
  void DurIste();
  /// `DurIste`, then joins the thread. Requests queued and not yet taken stay
  /// unanswered; those left out for want of room are counted on stderr.
  void Durdur();

 private:
  /// A request waiting for its turn: an approval, or another request.
  struct Is {
    std::optional<konak::OnayIstegi> onay;
    sdk::Mesaj istek;
    std::size_t bayt() const;
  };

  void kuyruga(Is is);
  void dongu();
  bool durduMu();
  void isle(const sdk::Mesaj& m);
  void onayla(const konak::OnayIstegi& o);
  /// Asks `soru` at the terminal: 1 yes, 0 no, -1 no terminal or stopped.
  int sor(const std::string& soru);
  /// The terminal to read from; -1 when there is none. Opened on first use.
  int terminal();

  Ekran& ekran_;
  const OnayKipi kip_;
  konak::Konak* konak_ = nullptr;  // set by Baslat before the thread starts
  int dur_ = -1;                   // eventfd: readable once Durdur was called
  int terminal_ = -2;              // used by the thread only; -2 not yet looked for
  bool terminalAcildi_ = false;    // used by the thread only; terminal_ is /dev/tty, ours to close
  bool terminalBitti_ = false;     // used by the thread only; it reached its end

  sdk::Kilit mu_;
  std::condition_variable cv_;
  std::deque<Is> kuyruk_ GUARDED_BY(mu_);
  std::size_t kuyrukBayt_ GUARDED_BY(mu_) = 0;  // params, ids and methods in kuyruk_
  std::uint64_t birakilan_ GUARDED_BY(mu_) = 0;   // requests left out for want of room
  bool durdu_ GUARDED_BY(mu_) = false;
  bool sayildi_ GUARDED_BY(mu_) = false;  // birakilan_ was said at the end
  std::thread is_;
};

}  // namespace zelmun::dene
