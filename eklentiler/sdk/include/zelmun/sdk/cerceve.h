// Messages, error values, byte streams and the frame limits of the plugin protocol.
//
// A plugin and its host exchange JSON-RPC 2.0 messages, one per frame:
//
//     Content-Length: 36\r\n
//     \r\n
//     {"jsonrpc":"2.0","id":2,"result":{}}
//
// This header holds what every other part of the library speaks: the error value
// `Sorun`, the wire records `Mesaj` and `Hata`, and the byte streams `Girdi` and
// `Cikti` that a plugin runs over. Everything here is safe to copy between threads;
// a stream object itself is used by one thread at a time unless it says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zelmun/sdk/disa.h"

namespace zelmun::sdk {

// ---------------------------------------------------------------------------
// Error values

/// What every error carries: a text. Error objects are immutable once made, so one
/// object may be shared by any number of threads.
class ZELMUN_SDK_API SorunNesnesi {
 public:
  virtual ~SorunNesnesi() = default;
  /// The error's text, as shown to a program or sent to the host.
  virtual std::string Error() const = 0;
};

/// An error value, returned beside a result; empty means success.
///
/// Errors are values, never exceptions: every fallible call of the library returns
/// one. One call is the exception to "empty means success": `Eklenti::Calistir`
/// always returns the error that ended its loop, and `ErrGirdiSonu` there is the
/// clean end (`StdioIleCalistir` turns it into an exit status). A `Sorun` is a shared reference to an immutable `SorunNesnesi`, cheap to copy.
///
///     if (Sorun err = cikti.Yaz(bayt)) {
///         // failed: err.Error() says why
///     }
///
/// The library's fixed errors (`ErrCerceve`, `ErrGirdiSonu`, `ErrBeklenmedikSon`,
/// `ErrZamanAsimi`) are single objects recognised by identity: `err == ErrCerceve`.
/// Two errors compare equal only when they refer to the same object, never by text.
/// A host's JSON-RPC error object travels as a `Hata`; `HataMi()` recovers it.
class ZELMUN_SDK_API Sorun {
 public:
  /// No error.
  Sorun() noexcept = default;
  /// The error `nesne`; a null pointer is success. A plugin's own kind of error is a
  /// subclass of `SorunNesnesi` made into a `Sorun` this way.
  Sorun(std::shared_ptr<const SorunNesnesi> nesne) noexcept : nesne_(std::move(nesne)) {}

  /// A new error object with the given text; distinct from every other error.
  static Sorun Yeni(std::string metin);

  /// True when this is an error, false on success.
  explicit operator bool() const noexcept { return nesne_ != nullptr; }
  /// The error's text; empty on success.
  std::string Error() const { return nesne_ ? nesne_->Error() : std::string(); }
  /// The JSON-RPC error object this error is, or null when it is another kind.
  std::shared_ptr<const class Hata> HataMi() const noexcept;
  /// The error object itself; null on success.
  const std::shared_ptr<const SorunNesnesi>& Nesne() const noexcept { return nesne_; }

  /// Identity: the same error object, or both success.
  friend bool operator==(const Sorun& a, const Sorun& b) noexcept { return a.nesne_ == b.nesne_; }

 private:
  std::shared_ptr<const SorunNesnesi> nesne_;
};

/// A result together with its error, read with structured bindings:
///
///     auto [mesaj, err] = oku(okuyucu);
///
/// When `Sorun` is set, `Deger` is not to be used.
template <class T>
struct [[nodiscard]] Sonuclu {
  T Deger{};                   ///< the result, when `Sorun` is empty
  zelmun::sdk::Sorun Sorun;  ///< the error; empty on success
};

// ---------------------------------------------------------------------------
// Wire records

/// The JSON-RPC error object: "code" and "message". It is also an error value: its
/// text is "rpc <Kod>: <Mesaj>", and a `Sorun` holding it gives it back by `HataMi()`.
class ZELMUN_SDK_API Hata final : public SorunNesnesi {
 public:
  Hata() = default;
  /// The error object with "code" `kod` and "message" `mesaj`.
  Hata(std::int64_t kod, std::string mesaj) : Kod(kod), Mesaj(std::move(mesaj)) {}

  std::int64_t Kod = 0;  ///< "code"
  std::string Mesaj;     ///< "message"

  std::string Error() const override;
};

/// Raw JSON text: exactly one JSON value as bytes, kept as it stood on the wire. The
/// empty string means the value is absent; the four bytes `null` mean it is present
/// and null.
using HamJSON = std::string;

/// One JSON-RPC message, in either direction. Members are written in the order of
/// the fields, and empty ones are left out. The record does not enforce the kinds
/// of message: a request has `Method` and `Id`, a notification `Method` only, a
/// response `Id` and `Result` or `Error`.
struct Mesaj {
  std::string JSONRPC;  ///< never examined when read; always written as "2.0"
  HamJSON Id;          ///< "id", raw JSON text as it was written
  std::string Method;  ///< "method", the string's decoded text
  HamJSON Params;      ///< "params", raw
  HamJSON Result;      ///< "result", raw
  std::shared_ptr<const Hata> Error;  ///< absent: no error
};

/// Largest frame body, in bytes, in both directions.
inline constexpr std::int64_t MaksMesaj = 4194304;
/// Longest header line read, in bytes, counting its LF and any CR: the name the
/// library's own code uses. Every header line is held to it, known or not, before
/// any trimming: a peer cannot make the reader buffer an endless line.
inline constexpr std::size_t maksBaslikSatiri = 1024;
/// Longest header line a plugin reads, in bytes, counting its LF and any CR; a
/// longer one, known or not, makes the frame bad. Fixed: a host may rely on it.
inline constexpr std::int64_t MaksBaslikSatiri = static_cast<std::int64_t>(maksBaslikSatiri);

/// A frame that cannot be read or written: bad header, bad length, body that is not
/// a JSON-RPC message, or a body over `MaksMesaj`. Text "sdk: gecersiz cerceve".
extern ZELMUN_SDK_API const Sorun ErrCerceve;
/// The input ended cleanly: between frames, or inside the header block.
/// Text "sdk: girdi sonu".
extern ZELMUN_SDK_API const Sorun ErrGirdiSonu;
/// The input ended inside a frame body, after part of it had arrived.
/// Text "sdk: beklenmedik girdi sonu".
extern ZELMUN_SDK_API const Sorun ErrBeklenmedikSon;

// ---------------------------------------------------------------------------
// Byte streams

/// Source of bytes. `Oku` returns at least one byte, or 0 at the end of input, or an
/// error. Used by one thread at a time.
class ZELMUN_SDK_API Girdi {
 public:
  virtual ~Girdi() = default;
  /// Reads into `tampon`: returns how many bytes arrived (at least one), 0 at the
  /// end of input, or an error.
  virtual Sonuclu<std::size_t> Oku(std::span<char> tampon) = 0;
};

/// Sink of bytes. `Yaz` hands over all of `bayt` or returns an error; it may be
/// called from several threads, but the library calls it under its own lock, one
/// complete frame per call.
class ZELMUN_SDK_API Cikti {
 public:
  virtual ~Cikti() = default;
  /// Writes all of `bayt`, or returns the error that stopped it.
  virtual Sorun Yaz(std::string_view bayt) = 0;
};

/// A file descriptor read with read(2), retried on EINTR. Does not own the fd.
class ZELMUN_SDK_API FdGirdi final : public Girdi {
 public:
  /// Reads `fd`, which stays the caller's.
  explicit FdGirdi(int fd) noexcept : fd_(fd) {}
  Sonuclu<std::size_t> Oku(std::span<char> tampon) override;

 private:
  int fd_;
};

/// A file descriptor written with write(2): no buffering, partial writes and EINTR
/// retried, any other failure returned. Does not own the fd.
///
/// Creating one sets SIGPIPE to ignored when it still has its default action, so a
/// reader that has gone away makes writes fail with EPIPE instead of killing the
/// process. `Yeni` does the same, so a plugin cannot forget it.
class ZELMUN_SDK_API FdCikti final : public Cikti {
 public:
  /// Writes `fd`, which stays the caller's.
  explicit FdCikti(int fd) noexcept;
  Sorun Yaz(std::string_view bayt) override;

 private:
  int fd_;
};

/// A source over bytes held in memory, for tests and tools. `parcaBoyu` caps how much
/// one `Oku` returns (1 gives one byte per call); 0 means no cap.
class ZELMUN_SDK_API BellekGirdi final : public Girdi {
 public:
  /// Reads `bayt`, at most `parcaBoyu` bytes per call (0: no cap).
  explicit BellekGirdi(std::string bayt, std::size_t parcaBoyu = 0)
      : bayt_(std::move(bayt)), parcaBoyu_(parcaBoyu) {}
  Sonuclu<std::size_t> Oku(std::span<char> tampon) override;

 private:
  std::string bayt_;
  std::size_t konum_ = 0;
  std::size_t parcaBoyu_;
};

/// A buffered reader over another source: read up to and including the next LF,
/// or exactly n bytes, both from the same buffer. A plugin that hands one of these
/// to `Calistir` gets it used directly, so bytes it has buffered are read first.
class ZELMUN_SDK_API TamponluOkuyucu final : public Girdi {
 public:
  /// The buffer size when none is given, and the least `Calistir` uses as it is.
  static constexpr std::size_t VarsayilanBoyut = 4096;
  /// Reads `kaynak`, which must outlive the reader, through a buffer of `boyut` bytes.
  explicit TamponluOkuyucu(Girdi& kaynak, std::size_t boyut = VarsayilanBoyut);
  ~TamponluOkuyucu() override;
  TamponluOkuyucu(const TamponluOkuyucu&) = delete;
  TamponluOkuyucu& operator=(const TamponluOkuyucu&) = delete;

  Sonuclu<std::size_t> Oku(std::span<char> tampon) override;

  /// Appends bytes up to and including the next LF to `satir`. At the end of input
  /// returns `ErrGirdiSonu`, also when part of a line had arrived. A line that grows
  /// past `maks` bytes stops the read with `ErrCerceve`.
  Sorun SatirOku(std::string& satir, std::size_t maks);
  /// Fills `hedef` completely. At the end of input returns `ErrGirdiSonu` when no
  /// byte arrived and `ErrBeklenmedikSon` when some did.
  Sorun TamOku(std::span<char> hedef);
  /// The bytes already buffered and not yet read, without consuming them. The view
  /// is valid until the next call on this reader.
  std::string_view Tamponda() const noexcept { return {tampon_.get() + bas_, son_ - bas_}; }
  /// The next `n` bytes, consumed without a copy, when all of them are already
  /// buffered; nothing otherwise, and then nothing is consumed. The view is valid
  /// until the next call on this reader.
  std::optional<std::string_view> Tampondan(std::size_t n) noexcept {
    if (son_ - bas_ < n) return std::nullopt;
    const std::string_view v(tampon_.get() + bas_, n);
    bas_ += n;
    return v;
  }

  /// The buffer's size in bytes.
  std::size_t Boyut() const noexcept { return boyut_; }

 private:
  Sorun doldur();

  Girdi& kaynak_;
  std::unique_ptr<char[]> tampon_;
  std::size_t boyut_;
  std::size_t bas_ = 0;  // first unread byte
  std::size_t son_ = 0;  // one past the last buffered byte
};

/// Encodes `m` as one whole frame: a "Content-Length" header and the message as JSON
/// text, with "jsonrpc" set to "2.0" whatever it held. The raw members (`Id`, `Params`,
/// `Result`) are written by the rules the library writes everything by, as a plugin
/// sends them: compacted, with `<`, `>` and `&` inside strings escaped. Fails with the
/// JSON writer's error for a raw member that is not one JSON value, or with
/// `ErrCerceve` for a body over `MaksMesaj`. Safe to call from any thread.
ZELMUN_SDK_API Sonuclu<std::string> Cercevele(const Mesaj& m);

/// Reads one frame from `r` into `m`, by the rules of the plugin's own reader. `m` is
/// emptied first and its strings keep their room, so a loop that reads every frame
/// into one message allocates little. Errors: `ErrGirdiSonu` at the end of input
/// between frames or inside a header, `ErrBeklenmedikSon` inside a body, `ErrCerceve`
/// for a bad header, a bad length, a body over `MaksMesaj` or a body that is not a
/// message, and a read error as the source gave it. After an error `m` holds no
/// message, and the start of a next frame is not searched for: stop reading.
ZELMUN_SDK_API Sorun CerceveOku(TamponluOkuyucu& r, Mesaj& m);

/// Sets SIGPIPE to ignored when its action is still the default, once per process,
/// so that writing to a pipe whose reader has gone fails with EPIPE instead of
/// killing the process. A handler of the program's own is left alone.
ZELMUN_SDK_API void SigpipeYoksay() noexcept;

}  // namespace zelmun::sdk
