// What replaying and comparing sessions share: frames read back, requests matched.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelmun/sdk/oturum.h"

namespace zelmun::sdk::oturum {

/// The message a recorded frame carries, read by the library's own frame reader;
/// nothing when the bytes are not one readable frame.
std::optional<Mesaj> cerceveCoz(std::string_view bayt);

/// The string "tur" of a request's params; empty when there is none.
std::string turu(const HamJSON& params);

/// Matches the plugin's requests of a new run to those of a recording: each new one
/// to the first recorded one not matched yet with the same method and kind, else
/// with the same method. Replay and comparison match the same way, so the answer a
/// request got is the one its comparison names.
class Eslestirici {
 public:
  /// The recorded requests, in order.
  void ekle(std::string method, std::string tur) { kayitli_.push_back({std::move(method), std::move(tur), false}); }
  /// The recorded request matched to a new one, by index; nothing when none is left.
  std::optional<std::size_t> eslestir(std::string_view method, std::string_view tur);
  /// The recorded requests nothing was matched to, by index.
  std::vector<std::size_t> kalanlar() const;

 private:
  struct Kayitli {
    std::string method, tur;
    bool kullanildi;
  };
  std::vector<Kayitli> kayitli_;
};

}  // namespace zelmun::sdk::oturum
