// Recorded sessions: a plugin's whole conversation kept as JSON Lines, replayed
// against a new build, and compared with it by meaning.
#pragma once

/// \file
/// Sessions: record, replay, compare.
///
/// A session file holds one JSON object per line. The first line names the format
/// and its version (`{"zelmun-oturum":1}`); every later line is one event with its
/// time: a frame in either direction with its exact bytes, a line of the plugin's
/// standard error, the process starting and ending, the handshake, the settings
/// pushed and the approval answers given (docs/oturum.md describes every member).
///
/// The host library writes sessions (`konak::Secenekler::kayit`); `OturumOku` reads
/// them back; `OturumOynatici` plays the host's side of one against a plugin and
/// `OturumKarsilastir` says what the plugin did differently, in terms a person
/// reads. `Deneme::Oynat` (<zelmun/sdk/deneme.h>) does both in process, for a
/// plugin's own unit tests:
///
///     auto [sonuc, err] = sdk::Deneme::Oynat(eklenti, "oturumlar/onay.jsonl");
///     ASSERT_FALSE(err) << err.Error();
///     EXPECT_EQ(sonuc.Metin(), "");  // every difference, one paragraph each
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "zelmun/sdk/cerceve.h"
#include "zelmun/sdk/disa.h"

namespace zelmun::sdk {

/// The format version this library writes, and the newest it reads.
inline constexpr std::int64_t OturumSurumu = 1;

/// The longest line of a session, its LF and CR left out: 32 MiB. Every line the
/// host library records fits: a frame it reads is at most `konak::MaksCerceveBayti`
/// (4 MiB and 64 KiB), a byte of which takes at most six in a line (`\u001f`), and
/// the other events are smaller. `OturumOku` refuses a longer line, and
/// `OturumDosyasiOku` does so without holding more of it than this.
inline constexpr std::size_t MaksOturumSatiri = std::size_t{32} << 20;

/// One line of a session after the first.
struct OturumOlayi {
  /// Microseconds since the recording began, on a monotonic clock.
  std::int64_t T = 0;
  /// What happened: "cerceve" (a frame), "stderr" (a line of the plugin's standard
  /// error), "basladi", "elsikis", "ayar", "onay", "cikis", or a kind this library
  /// does not know, which is kept and otherwise left alone.
  std::string Olay;
  /// For a frame: true from the host to the plugin, false from the plugin.
  bool Giden = false;
  /// For a frame: its exact bytes, header included; for "stderr": the line as it came,
  /// its LF included. Empty for the other kinds.
  std::string Bayt;
  /// The line's other members ("pid", "kod", "tur", ...), as read; an object.
  nlohmann::json Ek = nlohmann::json::object();
};

/// A whole session: its first line and its events, in the order of the file.
struct Oturum {
  /// The first line: "zelmun-oturum" and whatever else the writer put there, such as
  /// "siraSerbest".
  nlohmann::json Baslik = nlohmann::json::object();
  /// Every later line, in file order.
  std::vector<OturumOlayi> Olaylar;
};

/// Reads `metin`, the whole file. Lines may end in LF or CR LF; empty lines are
/// skipped. Fails with an error whose text names the line and why
/// ("sdk: oturum: satir 3: ..."): a line that is not one JSON object of the format,
/// a line longer than `MaksOturumSatiri`, a first line that does not name it, or a
/// version it cannot read (named as the file spells it). Event kinds it does not
/// know are kept. Safe from any thread.
ZELMUN_SDK_API Sonuclu<Oturum> OturumOku(std::string_view metin);
/// Reads the file at `yol` a line at a time, holding at most one line of
/// `MaksOturumSatiri` beside the events read; fails also when it cannot be read or
/// is larger than twice `OturumYazici::VarsayilanMaksBayt`, naming it.
ZELMUN_SDK_API Sonuclu<Oturum> OturumDosyasiOku(const std::string& yol);

/// The first line of a session, LF included: the format and version, then the
/// members of `ek` (an object; "siraSerbest", say).
ZELMUN_SDK_API std::string OturumBasligi(const nlohmann::json& ek = nlohmann::json::object());
/// The line of `o`, LF included. Bytes that are valid UTF-8 go in a JSON string
/// ("bayt"); others are written as base64 ("bayt64"), so nothing is ever replaced.
ZELMUN_SDK_API std::string OturumSatiri(const OturumOlayi& o);

/// Writes a session as it happens, line by line, into a file or any `Cikti`.
///
/// Safe to share between threads: every call takes one lock of its own, which it
/// holds only to stamp the time and append the line to a buffer of 64 KiB, and to
/// write that buffer out when it is full; no other lock is taken inside it. The
/// buffer is written out by `Bosalt`, on "cikis", and by the destructor. Past
/// `maksBayt` bytes in all, one line {"olay":"kesildi"} is written and nothing
/// more, so a session that runs for days cannot fill the disk. A line longer than
/// `MaksOturumSatiri`, which no reader takes, ends the session the same way; the
/// host library never makes one.
///
///     auto [yazici, err] = sdk::OturumYazici::Ac("oturum.jsonl");
///     konak::Secenekler s;
///     s.Tutanak = yazici;  // the host library records into it
class ZELMUN_SDK_API OturumYazici {
 public:
  /// What every session file gets unless told otherwise: 1 GiB.
  static constexpr std::uint64_t VarsayilanMaksBayt = std::uint64_t{1} << 30;

  /// Creates (or empties) the file at `yol` and writes the first line, with the
  /// members of `baslik` beside the version. Fails, naming the file, when it cannot.
  static Sonuclu<std::shared_ptr<OturumYazici>> Ac(const std::string& yol,
                                                   const nlohmann::json& baslik = nlohmann::json::object(),
                                                   std::uint64_t maksBayt = VarsayilanMaksBayt);
  /// Writes into `hedef` instead, which the writer keeps alive.
  explicit OturumYazici(std::shared_ptr<Cikti> hedef, const nlohmann::json& baslik = nlohmann::json::object(),
                        std::uint64_t maksBayt = VarsayilanMaksBayt);
  /// Writes out what is buffered.
  ~OturumYazici();
  OturumYazici(const OturumYazici&) = delete;
  OturumYazici& operator=(const OturumYazici&) = delete;

  /// A frame, exactly as it went or came, header included.
  void Cerceve(bool giden, std::string_view bayt);
  /// A line of the plugin's standard error, as it came.
  void Stderr(std::string_view satir);
  /// Any other event: `olay` and the members of `ek` (an object).
  void Olay(std::string_view olay, const nlohmann::json& ek = nlohmann::json::object());
  /// Writes what is buffered to the file; the first write error, if one happened.
  Sorun Bosalt();

  /// The writer's state, defined inside the library only.
  struct Ic;

 private:
  std::unique_ptr<Ic> ic_;
};

// ---------------------------------------------------------------------------
// Comparing

/// How a replay runs and what it compares.
struct OynatmaSecenekleri {
  /// Member paths left out of the comparison of results, in the form of JSON
  /// pointers ("/zaman", "/kayitlar/0/id"); a segment "*" stands for any member or
  /// element. The path "" ignores whole results.
  std::vector<std::string> Yoksay;
  /// Compare the plugin's standard-error lines too, in order.
  bool Stderr = false;
  /// The longest the replay waits for the plugin to do what it must next (a reply
  /// that a later call waits for, an approval request that is to be answered).
  std::chrono::nanoseconds Sure = std::chrono::seconds(10);
};

/// One thing the plugin did differently, or failed to do.
struct Fark {
  /// What it concerns: `cagri "merhaba" {"a":1}`, `onay istegi 1`,
  /// `parca akisi "p1"`, `stderr satiri 3`, `eklentinin bitisi`.
  std::string Konu;
  /// What the recording holds; "(yok)" for nothing, empty when not a value.
  std::string Tutanak;
  /// What the new run gave, in the same terms.
  std::string Yeni;
  /// The member paths that differ, as JSON pointers, when both are JSON values.
  std::vector<std::string> Yollar;

  /// Four lines at most: the subject, "tutanak:", "yeni:", "farkli yer:".
  std::string Metin() const;
};

/// What a replay found: the differences, and the new run as a session of its own.
struct OynatmaSonucu {
  /// Every difference, in the order: why the replay stopped, if it did; replies by
  /// call; the plugin's requests; chunk streams and notifications; stderr; the end.
  std::vector<Fark> Farklar;
  /// The new run as a session: the frames sent and received, stderr lines, the end.
  Oturum Yeni;
  /// Every difference's `Metin`, one after another; empty when nothing differs.
  std::string Metin() const;
};

/// Compares the plugin's side of two sessions by meaning:
/// - each reply to a host request with the recorded reply of the same request
///   (the n-th request of the host in each), whatever the reply's position among
///   replies to calls in flight together; results as JSON values, member order
///   included unless the recording's "siraSerbest" lists the path, and paths of
///   `s.Yoksay` left out; error replies by code and message;
/// - the plugin's requests to the host by method and order, approval requests
///   ("onay.iste") by kind ("tur") and, when present, details ("ayrinti"), never by
///   their ids;
/// - chunk streams ("zelmun/parca") by the text of each stream in position order;
///   other notifications by method and params;
/// - standard-error lines only with `s.Stderr`, and how the process ended when
///   both sessions say so. Times are never compared.
ZELMUN_SDK_API std::vector<Fark> OturumKarsilastir(const Oturum& tutanak, const Oturum& yeni,
                                                   const OynatmaSecenekleri& s = {});

// ---------------------------------------------------------------------------
// Replaying

/// How a replay reaches the plugin. Made by whoever runs it: the host library's
/// process (eklenti-dene), or memory streams (`Deneme::Oynat`).
class ZELMUN_SDK_API OynatmaKanali {
 public:
  virtual ~OynatmaKanali() = default;
  /// Writes one whole frame, `cerceve` exactly, to the plugin's input.
  virtual Sorun Gonder(std::string_view cerceve) = 0;
  /// Closes the plugin's input: it reads the end of its input and should end.
  virtual void GirdiyiKapat() = 0;
  /// How the plugin ended, as a "cikis" event, waiting until `son` at most; nothing
  /// when it cannot be known (a plugin object in process).
  virtual std::optional<OturumOlayi> Cikis(std::chrono::steady_clock::time_point son) = 0;
};

/// Plays the host's side of a recorded session against a plugin and collects what
/// the plugin does, for `OturumKarsilastir`.
///
/// The host's frames go out exactly as recorded, in the recorded order. A frame waits
/// only for the replies that had come before it in the recording, so calls that were
/// sent while earlier ones were still in flight are sent that way again. The
/// plugin's requests are answered with the recorded answer of the request they
/// match: the next unmatched recorded request of the same method and kind, else of
/// the same method; its id is replaced by the new request's. A request the recording
/// left unanswered is left unanswered; one with no match gets the error -32601.
///
/// Thread safety: the connection feeds `Gelen`, `Stderr` and `CiktiBitti` from any
/// threads, while one thread runs `Calistir`.
class ZELMUN_SDK_API OturumOynatici {
 public:
  /// Waits for each step at most `s.Sure`.
  explicit OturumOynatici(Oturum tutanak, OynatmaSecenekleri s = {});
  ~OturumOynatici();
  OturumOynatici(const OturumOynatici&) = delete;
  OturumOynatici& operator=(const OturumOynatici&) = delete;

  /// A frame the plugin wrote, exactly.
  void Gelen(std::string_view cerceve);
  /// A line of the plugin's standard error.
  void Stderr(std::string_view satir);
  /// The plugin's output has ended (`neden`: why), and nothing more will come.
  void CiktiBitti(Sorun neden);

  /// Replays through `k`, then closes the plugin's input, waits for the end of its
  /// output and for its end, and compares. A plugin that stops answering ends the
  /// replay early: what it did not do is then among the differences.
  OynatmaSonucu Calistir(OynatmaKanali& k);

  /// The replay's state, defined inside the library only.
  struct Ic;

 private:
  std::unique_ptr<Ic> ic_;
};

}  // namespace zelmun::sdk
