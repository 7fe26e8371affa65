// Answering the plugin's own requests: approvals ("onay.iste"), by policy or by asking a person.
#pragma once

#include <condition_variable>
#include <deque>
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
/// "onay.iste" is answered by the `OnayKipi`: yes, no, never, or a y/N question. The
/// question is read from stdin when it is a terminal, else from /dev/tty; with no
/// terminal at all the answer is no, and stderr says so. Any other request gets the
/// error -32601 "islem desteklenmiyor", as a plugin answers a method it lacks.
///
/// Lifetime: make it before the `Konak` whose `istek` callback calls `Istek`, start it
/// with `Baslat` once the `Konak` exists, and `Durdur` it before the `Konak` goes;
/// destroy it after the `Konak`, whose reader thread may still call `Istek`.
class Onaylayici {
 public:
  Onaylayici(Ekran& ekran, OnayKipi kip);
  ~Onaylayici();
  Onaylayici(const Onaylayici&) = delete;
  Onaylayici& operator=(const Onaylayici&) = delete;

  /// A request of the plugin; queued, never waits. Any thread.
  void Istek(const sdk::Mesaj& m);
  /// Starts answering through `k`.
  void Baslat(konak::Konak& k);
  /// Stops answering and joins the thread; a question still on the terminal is
  /// dropped unanswered. Requests queued and not yet taken stay unanswered.
  void Durdur();

 private:
  void dongu();
  void isle(const sdk::Mesaj& m);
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
  std::deque<sdk::Mesaj> kuyruk_ GUARDED_BY(mu_);
  bool durdu_ GUARDED_BY(mu_) = false;
  std::thread is_;
};

}  // namespace zelmun::dene
