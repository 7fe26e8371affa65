// Sessions on the command line: --kaydet records a run, --oynat replays one and compares.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ekran.h"
#include "zelmun/konak/konak.h"
#include "zelmun/sdk/oturum.h"

namespace zelmun::dene {

/// The exit status of a replay whose plugin did something other than the recording.
inline constexpr int Farkli = 6;

/// The session options, taken out of the command line before the rest is read.
struct OturumGorevi {
  /// The command line without them, for `GorevOku`.
  std::vector<const char*> kalan;
  /// `--kaydet FILE`: the session writer, opened already.
  std::shared_ptr<sdk::OturumYazici> yazici;
  /// `--oynat FILE`: the session to replay, read already.
  std::optional<sdk::Oturum> oynat;
  std::string oynatDosyasi;
  /// `--yoksay PATH` (repeatable), `--stderr`, and `--zaman-asimi S` for a replay.
  sdk::OynatmaSecenekleri karsilastirma;
  bool iz = false;
  std::vector<std::string> komut;  ///< with --oynat: the plugin's command
  /// `--web [ADDRESS:PORT]` with --oynat and no command: the recording on a page.
  std::optional<std::string> web;
  std::string kaydetDosyasi;  ///< --kaydet's FILE
  /// Set when the tool is to end at once with this status (an error already printed).
  std::optional<int> cikis;
  /// --help was asked for: the sessions' part of the help follows the tool's.
  bool yardim = false;
};

/// Takes --kaydet, --oynat, --yoksay and --stderr (and, with --oynat, --zaman-asimi
/// and --iz) out of `argv`, up to the first "--". Opens the file to record into and
/// reads the one to replay; errors are printed on stderr.
OturumGorevi OturumGoreviOku(int argc, const char* const* argv);

/// The help text of the session options.
const char* OturumYardimi();

/// Replays `oturum` against a new process of `komut` and compares; `kayit` records
/// the replay, `iz` sees its frames. Nothing, with the reason in `hata`, when the
/// plugin cannot be started.
std::optional<sdk::OynatmaSonucu> OturumuOynat(const sdk::Oturum& oturum, const std::vector<std::string>& komut,
                                              const sdk::OynatmaSecenekleri& secenekler,
                                              std::shared_ptr<sdk::OturumYazici> kayit,
                                              std::function<void(konak::Yon, std::string_view, const sdk::Mesaj*)> iz,
                                              std::string& hata);

/// Replays `g.oynat` against the plugin `g.komut` and shows the differences on
/// stdout: 0 when none, `Farkli` when some, 3 when the plugin cannot be started.
int Oynat(const OturumGorevi& g, Ekran& ekran);

}  // namespace zelmun::dene
