// The session the inspector records as it runs, for the page to take away as a file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kilit.h"
#include "zelmun/sdk/oturum.h"

namespace zelmun::dene::web {

/// Where the running plugin's session is written, and how it is read back.
///
/// With --kaydet the file the user named is the record, written by the writer the
/// command line opened, and every start of the plugin goes on in it. Without it, each
/// start gets a file of its own in the temporary directory, removed from it at once:
/// it lives on disk (never in memory), up to `maksBayt`, and goes away with the tool.
///
/// Thread-safety: any member from any thread.
class OturumKaydi {
 public:
  /// The most a recording of one start takes on disk unless --kaydet says where.
  static constexpr std::uint64_t maksBayt = std::uint64_t{256} << 20;

  /// `yazici` and `dosya`: those of --kaydet, or none.
  OturumKaydi(std::shared_ptr<sdk::OturumYazici> yazici, std::string dosya);
  ~OturumKaydi();
  OturumKaydi(const OturumKaydi&) = delete;
  OturumKaydi& operator=(const OturumKaydi&) = delete;

  /// The writer for a start of the plugin; empty (nothing recorded) when no file could
  /// be made, said in `hata`.
  std::shared_ptr<sdk::OturumYazici> Yeni(std::string& hata);

  /// The recording so far: a descriptor of its own to read from, and how many bytes
  /// it holds now. -1 with the reason in `hata` when there is none.
  struct Okuma {
    int fd = -1;
    std::uint64_t bayt = 0;
  };
  Okuma Oku(std::string& hata) const;

 private:
  const std::string dosya_;  // --kaydet's, or empty
  mutable sdk::Kilit mu_;
  std::shared_ptr<sdk::OturumYazici> yazici_ GUARDED_BY(mu_);
  int fd_ GUARDED_BY(mu_) = -1;  // read end of the file being written
};

}  // namespace zelmun::dene::web
