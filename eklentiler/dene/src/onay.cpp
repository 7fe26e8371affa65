// The thread that answers the plugin's requests, and the y/N question at the terminal.
#include "onay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>

#include "metinler.h"
#include "okuma.h"
#include "zelmun/sdk/sdk.h"

namespace zelmun::dene {
namespace {

// Case and whitespace anywhere in the line are ignored, so " Yes\r" becomes "yes" and counts.
// Anything but the four accepted words, an empty line included, means no.
bool evetMi(std::string s) {
  s.erase(std::remove_if(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; }), s.end());
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s == "y" || s == "yes" || s == "e" || s == "evet";
}

}  // namespace

Onaylayici::Onaylayici(Ekran& ekran, OnayKipi kip)
    : ekran_(ekran), kip_(kip), dur_(::eventfd(0, EFD_CLOEXEC)) {}

// The thread must be joined before the descriptors close, since it may be polling both. Stdin
// stays open: terminalAcildi_ is set only for a descriptor opened from /dev/tty.
Onaylayici::~Onaylayici() {
  Durdur();
  if (dur_ >= 0) ::close(dur_);
  if (terminalAcildi_) ::close(terminal_);
}

// Added to kuyrukBayt_ on entry and subtracted on removal, so it must give the same number for an
// item both times.
std::size_t Onaylayici::Is::bayt() const {
  if (onay) return onay->Params().size() + onay->Id().size();
  return istek.Params.size() + istek.Id.size() + istek.Method.size();
}

void Onaylayici::Istek(const sdk::Mesaj& m) { kuyruga(Is{std::nullopt, m}); }

void Onaylayici::Onay(konak::OnayIstegi o) { kuyruga(Is{std::move(o), {}}); }

// Measures the item before it is moved away, then admits it only if both limits hold: with 1024
// waiting, the next is dropped however small it is. The notice is printed after the lock is
// released, so output never holds up the queue.
void Onaylayici::kuyruga(Is is) {
  const std::size_t bayt = is.bayt();
  bool ilkBirakilan = false;
  {
    sdk::KilitTut lk(mu_);
    if (kuyruk_.size() >= maksBekleyenIstek || kuyrukBayt_ + bayt > maksBekleyenBayt) {
      // True only on the step from 0 to 1, so a flood of dropped requests prints one line.
      ilkBirakilan = ++birakilan_ == 1;
    } else {
      kuyruk_.push_back(std::move(is));
      kuyrukBayt_ += bayt;
    }
  }
  if (ilkBirakilan) {
    ekran_.Not("the plugin's requests come faster than they are answered: past " +
               std::to_string(maksBekleyenIstek) + " waiting, or " + std::to_string(maksBekleyenBayt >> 20) +
               " MiB, they are left unanswered");
    return;
  }
  cv_.notify_one();
}

// The thread reads konak_ without a lock, which works because it is set before the thread starts.
void Onaylayici::Baslat(konak::Konak& k) {
  konak_ = &k;
  is_ = std::thread([this] { dongu(); });
}

// Two wake-ups are needed because the thread can sleep in two places: on cv_ in dongu, or in poll
// inside sor. Nothing reads the eventfd, so it stays readable and also ends a question begun just
// afterwards.
void Onaylayici::DurIste() {
  {
    sdk::KilitTut lk(mu_);
    durdu_ = true;
  }
  cv_.notify_one();
  if (dur_ >= 0) {
    const std::uint64_t bir = 1;
    while (::write(dur_, &bir, sizeof bir) < 0 && errno == EINTR) {
    }
  }
}

// Can be called again, as the destructor does: joinable skips a second join, and sayildi_ keeps
// the counts from being repeated.
void Onaylayici::Durdur() {
  DurIste();
  if (is_.joinable()) is_.join();
  std::uint64_t birakilan = 0;
  std::uint64_t geriCevrilen = 0;
  {
    sdk::KilitTut lk(mu_);
    if (!sayildi_) {
      birakilan = birakilan_;
      // Said once, while the host still exists: a later call may come after it.
      if (konak_) geriCevrilen = konak_->GeriCevrilenOnay();
    }
    sayildi_ = true;
  }
  if (birakilan > 0) {
    ekran_.Not(std::to_string(birakilan) + " request(s) of the plugin were left unanswered: too many waited");
  }
  if (geriCevrilen > 0) {
    ekran_.Not(std::to_string(geriCevrilen) + " approval request(s) of the plugin were turned away: more than " +
               std::to_string(maksBekleyenIstek) + ", or " + std::to_string(maksBekleyenBayt >> 20) +
               " MiB, waited for an answer");
  }
}

bool Onaylayici::durduMu() {
  sdk::KilitTut lk(mu_);
  return durdu_;
}

void Onaylayici::dongu() {
  for (;;) {
    Is is;
    {
      sdk::KilitTut lk(mu_);
      while (!durdu_ && kuyruk_.empty()) lk.Bekle(cv_);
      // Tested before an item is taken, so a stop leaves the queue unanswered instead of draining
      // it.
      if (durdu_) return;
      is = std::move(kuyruk_.front());
      kuyruk_.pop_front();
      kuyrukBayt_ -= is.bayt();
    }
    // Handled outside the lock: a question may wait for a person, and kuyruga must still be able
    // to add.
    if (is.onay) {
      onayla(*is.onay);
    } else {
      isle(is.istek);
    }
  }
}

void Onaylayici::isle(const sdk::Mesaj& m) {
  ekran_.Not("the plugin sent the request \"" + Kisalt(m.Method) + "\"; answering -32601 \"" + sdk::islemYokMetni + "\"");
  sdk::Mesaj y;
  y.Id = m.Id;
  y.Error = std::make_shared<sdk::Hata>(sdk::KodIslemYok, sdk::islemYokMetni);
  if (sdk::Sorun s = konak_->Gonder(y); s && !durduMu()) ekran_.Not("could not answer the plugin: " + s.Error());
}

void Onaylayici::onayla(const konak::OnayIstegi& o) {
  // What is to be approved, when the plugin says: one line of JSON, control bytes
  // escaped, cut short, so that it cannot disturb the terminal or flood it.
  std::string tur = OnayTuru(o.Params());
  if (!o.Ayrinti().is_null()) {
    tur += " (" + Kisalt(o.Ayrinti().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) + ")";
  }
  const std::string ne = "approval " + tur + " asked";
  bool izin = false;
  switch (kip_) {
    case OnayKipi::Evet:
      ekran_.Not(ne + ": answering yes (--onay evet)");
      izin = true;
      break;
    case OnayKipi::Hayir:
      ekran_.Not(ne + ": answering no (--onay hayir)");
      break;
    case OnayKipi::Cevapsiz:
      ekran_.Not(ne + ": not answering (--onay cevapsiz); the plugin's own deadline decides");
      (void)o.Cevapsiz();
      return;
    case OnayKipi::Sor: {
      if (terminal() < 0) {
        ekran_.Not(ne + ": no terminal to ask, answering no (choose with --onay evet|hayir|cevapsiz)");
        break;
      }
      const int cevap = sor("eklenti-dene: the plugin asks for approval " + tur + ". Allow? [y/N] ");
      if (cevap < 0) return;  // stopped: the session is over
      izin = cevap == 1;
      break;
    }
  }
  // izin is true only from the yes policy or a typed yes; a missing terminal or the end of its
  // input arrives here as no.
  if (sdk::Sorun s = izin ? o.Evet() : o.Hayir(); s && !durduMu()) {
    ekran_.Not("could not answer the plugin: " + s.Error());
  }
}

// The search runs once: -2 means not tried yet, and a failed open leaves -1 for good. After the
// input has ended this returns -1, while terminal_ keeps its descriptor for the destructor to
// close.
int Onaylayici::terminal() {
  if (terminal_ == -2) {
    if (::isatty(0) == 1) {
      terminal_ = 0;
    } else {
      // No controlling terminal (a daemon, CI) makes this fail: then nobody is asked.
      terminal_ = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
      terminalAcildi_ = terminal_ >= 0;
    }
  }
  return terminalBitti_ ? -1 : terminal_;
}

// Waits without a time limit on the terminal and the eventfd together, so a typed line or DurIste
// ends it. A result of 0 also covers a failed poll and the end of input; both set terminalBitti_,
// so later approvals are refused without a question.
int Onaylayici::sor(const std::string& soru) {
  // With stderr elsewhere, the question goes where its answer comes from.
  const bool ttyye = terminalAcildi_ && !ekran_.HataTerminal();
  auto ttyyeYaz = [&](std::string_view s) {
    while (!s.empty()) {
      const ssize_t n = ::write(terminal_, s.data(), s.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      s.remove_prefix(static_cast<std::size_t>(n));
    }
  };
  if (ttyye) {
    ttyyeYaz(Gorunur(soru));
  } else {
    ekran_.Soru(soru);
  }
  auto birak = [&] {  // the question goes unanswered; the next line starts afresh
    if (ttyye) {
      ttyyeYaz("\n");
    } else {
      ekran_.SoruIptal();
    }
  };

  std::string satir;
  for (;;) {
    pollfd p[2] = {{terminal_, POLLIN, 0}, {dur_, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      terminalBitti_ = true;
      birak();
      return 0;
    }
    // Tested before the terminal, so a stop wins over an answer that arrived at the same moment.
    if (p[1].revents != 0) {
      birak();
      return -1;
    }
    if (p[0].revents == 0) continue;
    char b[256];
    const ssize_t n = ::read(terminal_, b, sizeof b);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {  // Ctrl-D, or the terminal went away: no, and no more questions
      terminalBitti_ = true;
      birak();
      ekran_.Not("no answer from the terminal: answering no");
      return 0;
    }
    // Input can come in pieces, such as "y" and then "es\n", so it is gathered until a newline
    // appears.
    satir.append(b, static_cast<std::size_t>(n));
    if (satir.find('\n') != std::string::npos) break;
  }
  if (!ttyye) ekran_.SoruBitti();
  // Only the first line counts: "y\nn\n" is read as "y" and the rest is dropped.
  return evetMi(satir.substr(0, satir.find('\n'))) ? 1 : 0;
}

}  // namespace zelmun::dene
