// Where eklenti-dene writes: results on stdout, everything else on stderr, one line at a time.
#pragma once

#include <string>
#include <string_view>

#include "kilit.h"
#include "zelmun/konak/konak.h"

namespace zelmun::dene {

/// `metin` as it may reach a terminal: every control character shown as an escape,
/// so that text from the plugin cannot clear the screen, move the cursor, retitle
/// the window or forge a line of the tool's own. C0 characters and DEL become
/// `\xNN`, C1 characters (U+0080 to U+009F, which some terminals obey like ESC [)
/// become `\u00NN`, and each byte that is not part of valid UTF-8 becomes `\xNN`.
/// TAB is kept: it only moves the cursor right. LF is kept when `satirSonlari` is
/// set (indented JSON), escaped otherwise, so that one message is one line. A
/// backslash already in the text is left as it is; in JSON text, where a backslash
/// is always followed by one of `"\/bfnrtu`, a `\x` can only be such an escape.
std::string Gorunur(std::string_view metin, bool satirSonlari = false);

/// The tool's two output streams, shared by every thread of a session: the main
/// thread (results), the host's reader thread (chunks, traces of frames read), the
/// sending threads (traces of frames sent, under the host's write lock), the thread
/// that copies the plugin's stderr, and the one that asks for approvals.
///
/// Every call writes whole lines under one lock, so lines never mix. Everything
/// written to stderr goes through `Gorunur`; results do when stdout is a terminal,
/// and are left byte for byte as they came when it is not. On a terminal,
/// stderr also has a bottom line that is rewritten in place: live chunk progress, or
/// a question waiting for its answer (which wins). Other lines are written above it
/// and it is drawn again below them. Nothing here calls back into a `Konak`, so the
/// lock may be taken under the host's own locks.
class Ekran {
 public:
  /// Writes to `cikti` (stdout) and `hata` (stderr); whether each is a terminal is
  /// asked of the descriptor.
  Ekran(int cikti = 1, int hata = 2);
  /// The same, told rather than asked, for tests.
  Ekran(int cikti, int hata, bool ciktiTerminal, bool hataTerminal);

  bool CiktiTerminal() const noexcept { return ciktiTerminal_; }
  bool HataTerminal() const noexcept { return hataTerminal_; }

  /// One result on stdout; a line feed is added.
  void Sonuc(std::string_view metin);
  /// One line on stderr; a line feed is added.
  void Satir(std::string_view metin);
  /// One line of the tool's own on stderr: "eklenti-dene: " and the text.
  void Not(std::string_view metin);
  /// One frame for --iz: direction, body length, body. The body starts after the
  /// first line that is empty but for CR, as the frame reader takes it.
  void Iz(konak::Yon yon, std::string_view cerceve);
  /// The live progress line; empty removes it. Nothing off a terminal.
  void Ilerleme(std::string metin);
  /// Puts a question on the bottom line, where the cursor waits for the answer. Off
  /// a terminal it is written as it is, with no line feed.
  void Soru(std::string metin);
  /// The answer was typed with its Enter: the question stays on the screen as it is.
  void SoruBitti();
  /// The question goes unanswered: it is taken off the screen (off a terminal, the
  /// line is ended).
  void SoruIptal();

 private:
  void yaz(int fd, std::string_view bayt);
  void altSatirSil() REQUIRES(mu_);
  void altSatirCiz() REQUIRES(mu_);

  const int cikti_;
  const int hata_;
  const bool ciktiTerminal_;
  const bool hataTerminal_;
  sdk::Kilit mu_;
  std::string ilerleme_ GUARDED_BY(mu_);
  std::string soru_ GUARDED_BY(mu_);
  bool altSatirVar_ GUARDED_BY(mu_) = false;  // the bottom line is on the screen
};

}  // namespace zelmun::dene
