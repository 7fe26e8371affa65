// The driver's lean pipe client: a child on two pipes, frames out, frames in.
//
// Everything here is built so that the driver costs far less per message than any
// plugin it measures: requests are formatted into a reused buffer and written with
// one write(2) per batch, replies are read through a large buffer and split into
// frames in place, and a body too large for the buffer is read straight into its
// own block. Nothing is parsed beyond the header and the reply's id.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace surucu {

/// Prints "zelmun-surucu: <neden>" and ends the driver with status 1. The driver is a
/// measuring tool: a broken pipe or a wrong reply leaves nothing worth measuring.
[[noreturn]] void dur(const std::string& neden);

/// A started child: its id and the driver's ends of its standard input and output.
/// Its standard error goes to /dev/null.
struct Surec {
  pid_t pid = -1;
  int girdi = -1;  // write end of the child's stdin
  int cikti = -1;  // read end of the child's stdout
};

/// Pins the programs started from now on to CPU `cekirdek` and the driver's threads
/// (those created after this call) to every other CPU; -1 leaves both unpinned.
void cekirdekAyir(int cekirdek);

/// While alive, the calling thread runs where the measured programs are to run,
/// so that a child started now inherits that CPU.
class CocukCekirdegi {
 public:
  CocukCekirdegi();
  ~CocukCekirdegi();
  CocukCekirdegi(const CocukCekirdegi&) = delete;
  CocukCekirdegi& operator=(const CocukCekirdegi&) = delete;

 private:
  bool degisti_ = false;
};

/// Starts `komut` (a program path and its arguments) on two new pipes.
Surec baslat(const std::vector<std::string>& komut);
/// Closes the child's input, waits up to 10 s for it to exit (then kills it), and
/// closes the output.
void bitir(Surec& s);

/// A field of /proc/<pid>/status in KiB, such as "VmRSS" or "VmHWM"; -1 if absent.
long durumKiB(pid_t pid, std::string_view alan);

/// CPU time used so far by every thread of process `pid`, in nanoseconds, from
/// /proc/<pid>/task/*/schedstat. Far less disturbed by other load than elapsed time.
std::uint64_t cpuNs(pid_t pid);

/// Writes all of `b`, or ends the driver.
void hepsiniYaz(int fd, std::string_view b);

/// Appends one request frame to `t`: header, then
/// {"jsonrpc":"2.0","id":<id>,"method":"<method>"[,"params":<params>]}.
void istekEkle(std::string& t, std::int64_t id, std::string_view method, std::string_view params = {});

/// The id of a reply body: the number after `"id":`, or -1.
std::int64_t idBul(std::string_view govde);

/// Where reply bytes come from: a pipe, or memory for the self-test.
class Kaynak {
 public:
  virtual ~Kaynak() = default;
  /// Up to `n` bytes into `p`; 0 at the end.
  virtual std::size_t Oku(char* p, std::size_t n) = 0;
};

class FdKaynak final : public Kaynak {
 public:
  explicit FdKaynak(int fd) : fd_(fd) {}
  std::size_t Oku(char* p, std::size_t n) override;

 private:
  int fd_;
};

/// Hands out `bayt` over and over in pieces of at most `parca` bytes, as a pipe
/// would, `tur` times in all.
class BellekKaynak final : public Kaynak {
 public:
  BellekKaynak(std::string_view bayt, std::size_t parca, std::size_t tur) : bayt_(bayt), parca_(parca), kalanTur_(tur) {}
  std::size_t Oku(char* p, std::size_t n) override;

 private:
  std::string_view bayt_;
  std::size_t parca_;
  std::size_t kalanTur_;
  std::size_t konum_ = 0;
};

/// Splits the reply stream into frame bodies.
class YanitOkuyucu {
 public:
  explicit YanitOkuyucu(Kaynak& k);
  /// The next body, valid until the next call; false at the end of the stream.
  /// A malformed header ends the driver.
  bool Sonraki(std::string_view& govde);

 private:
  bool doldur();  // false at the end of the stream

  static constexpr std::size_t boyut_ = 256 * 1024;
  Kaynak& k_;
  std::unique_ptr<char[]> tampon_;
  std::size_t bas_ = 0;
  std::size_t son_ = 0;
  std::string buyuk_;  // a body larger than the buffer, read straight into place
};

}  // namespace surucu
