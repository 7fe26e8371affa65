// The command line of eklenti-dene: which plugin to start and what to do with it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelmun::sdk {
class OturumYazici;
}  // namespace zelmun::sdk

namespace zelmun::dene {

/// Exit statuses of the tool. When several apply, the largest is returned: a
/// plugin that broke the protocol says more than one error reply before it.
enum Durum : int {
  Tamam = 0,          ///< every call was answered with a result
  HataYaniti = 1,     ///< a call or a ping was answered with an error
  Kullanim = 2,       ///< bad command line
  Baslatilamadi = 3,  ///< the plugin could not be started
  Bozuldu = 4,        ///< the plugin ended, broke a frame or the handshake, or did not end cleanly
  ZamanAsimiDurumu = 5,  ///< a reply did not come, or a send was not read, within --zaman-asimi
};

/// How the plugin's "onay.iste" requests are answered.
enum class OnayKipi {
  Sor,       ///< ask on the terminal; with no terminal, answer no and say so
  Evet,      ///< always yes
  Hayir,     ///< always no
  Cevapsiz,  ///< never answer, so the plugin's own deadline runs out
};

/// One `--cagir OP [PARAMS_JSON]`.
struct Islem {
  std::string ad;
  std::string params;  ///< raw JSON text, already checked; empty for none
};

/// Everything the command line asks for.
struct Gorev {
  std::vector<std::string> komut;   ///< the plugin program and its arguments
  std::optional<std::string> ayar;  ///< settings to push, raw JSON text
  std::vector<Islem> islemler;      ///< in command-line order
  bool paralel = false;
  int ping = 0;  ///< liveness round trips to measure; 0 for none
  bool ham = false;
  bool parcalar = false;
  bool iz = false;
  double zamanAsimi = 90;  ///< seconds each call may take, its write and its wait together
  OnayKipi onay = OnayKipi::Sor;
  std::shared_ptr<sdk::OturumYazici> kayit;  ///< --kaydet: records the session into it
  std::string kayitDosyasi;                  ///< --kaydet's FILE
  /// --web: the loopback ADDRESS:PORT to serve the inspector on.
  std::optional<std::string> web;
};

/// What reading the command line gave: a task to run, or the exit status to end
/// with at once (0 after --help, `Kullanim` after an error already printed).
struct GorevOkumasi {
  Gorev gorev;
  std::optional<int> cikis;
};

/// Reads `argv`. Everything after the first "--" is the plugin's command, taken as it
/// is, so the plugin's own options never reach the tool's parser. Help and errors are
/// printed here, on stdout and stderr.
GorevOkumasi GorevOku(int argc, const char* const* argv);

}  // namespace zelmun::dene
