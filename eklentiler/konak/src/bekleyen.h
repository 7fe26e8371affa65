// Requests waiting for their replies: the pending-request table, each reply's state,
// and who reads the plugin's output while threads wait.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kilit.h"
#include "sure_sonu.h"
#include "zelmun/konak/konak.h"

namespace zelmun::konak {

/// Who reads the plugin's output. The reader thread does, unless a thread waiting for
/// a reply (`Yanit::Bekle`, and so `Cagir`) reads for itself: then the reply needs no
/// hand-off from one thread to the other, which on a busy machine costs more than
/// all the rest of a round trip. Such a reader takes only replies whose whole frame
/// is in the buffer, and leaves everything else to the reader thread: a frame for a
/// callback (which thus still runs on the reader thread, in order), a large frame,
/// the end of the stream, an error. The reader thread, after handing a reply to a
/// waiting thread, leaves the turn alone for a moment, so that the next wait finds it
/// free; it takes it back at once when a thread waits without reading.
///
/// Shared with every reply's state, so that a `Yanit` that outlives its `Konak`
/// finds reading closed instead of a dangling pointer.
/// How long the reader thread leaves the turn to waiting threads after it handed one
/// a reply: the next wait, a round trip later, then finds it free. Also how often it
/// looks again while another holds the turn, and so the longest a frame can wait
/// unread when nobody is waiting for a reply.
inline constexpr Sure dinlenmeSuresi = std::chrono::milliseconds(1);

struct Sira {
  /// Set in `Baslat`, null when waiting threads may not read (a trace, raw bytes or
  /// the frame queue asked for, all of which want every frame on the reader thread).
  /// Used only while holding the turn, which the `Konak` outlives.
  Konak::Ic* ic = nullptr;

  sdk::Kilit mu;
  std::condition_variable okuyucuCv;          // the turn or a frame for the reader thread
  bool kapali GUARDED_BY(mu) = false;         // reading ends: nobody takes the turn any more
  bool alindi GUARDED_BY(mu) = false;         // a thread holds the turn
  int bekleyen GUARDED_BY(mu) = 0;            // threads waiting for a reply without reading
  bool dinleniyor GUARDED_BY(mu) = false;     // the reader thread waits on okuyucuCv
  Saat::time_point dinlenme GUARDED_BY(mu);   // the reader thread leaves the turn alone until then
  std::unique_ptr<Gelen> devir GUARDED_BY(mu);  // a frame read by a waiting thread, for the reader thread
};

/// The shared state of one reply: filled once by whoever reads it, or by the end of
/// reading, and read by every copy of its `Yanit`.
struct ZELMUN_KONAK_GIZLI Yanit::Durum {
  Durum(std::int64_t n, std::shared_ptr<Sira> s) : no(n), id(std::to_string(n)), sira(std::move(s)) {}
  /// Hands over the reply (or the error that means none will come) and wakes waiters.
  /// Only the first call counts. Returns whether a thread was waiting for it.
  bool teslim(sdk::Mesaj&& m, sdk::Sorun s);

  const std::int64_t no;  // the id as a number, the pending table's key
  const std::string id;   // the same as JSON text
  const std::shared_ptr<Sira> sira;
  sdk::Kilit mu;
  std::condition_variable cv;
  bool geldi GUARDED_BY(mu) = false;
  int bekleyen GUARDED_BY(mu) = 0;  // threads waiting, each counted in sira->bekleyen
  sdk::Mesaj mesaj GUARDED_BY(mu);
  sdk::Sorun sorun GUARDED_BY(mu);
};

/// The requests sent and not yet answered. It issues their ids, owns their entries
/// until the reply comes, and hands each reply over to its state; once reading has
/// ended, every entry learns why and no new one is made. Safe for any number of
/// threads; its lock is a leaf, and a reply is delivered after it is let go.
class BekleyenTablo {
 public:
  explicit BekleyenTablo(std::shared_ptr<Sira> sira) : sira_(std::move(sira)) {}

  /// A new request with the next id, entered before it is written, so that a reply
  /// that comes at once finds its request. Fails with the error that ended reading.
  sdk::Sonuclu<std::shared_ptr<Yanit::Durum>> Yeni();
  /// `adet` new requests with the next ids, in order, appended to `yeni`; as `Yeni`,
  /// entering nothing on failure.
  sdk::Sorun Yeniler(std::size_t adet, std::vector<std::shared_ptr<Yanit::Durum>>& yeni);
  /// Drops the entry of request `no`, if it is still there: a late reply is dropped.
  void Vazgec(std::int64_t no);
  /// Takes the entry of the reply with raw id `id` out; null when no request has it.
  std::shared_ptr<Yanit::Durum> Al(std::string_view id);
  /// Reading has ended with `s`: every entry gets it as its answer, and `Yeni` fails
  /// with it from now on. Only the first call counts.
  void Bitir(const sdk::Sorun& s);

  /// The number a reply's raw id stands for, when it is one the host can have issued:
  /// a positive integer written as the host writes it (no sign, no leading zero, no
  /// fraction). -1 otherwise: no pending request has that id.
  static std::int64_t idNumarasi(std::string_view id) noexcept;

 private:
  using Tablo = std::unordered_map<std::int64_t, std::shared_ptr<Yanit::Durum>>;
  // At most this many spare nodes are kept: enough for a batch or a window of
  // requests in flight to take none from the allocator.
  static constexpr std::size_t maksYedekDugum = 1024;
  void yedekle(Tablo::node_type&& dugum) REQUIRES(mu_);
  std::shared_ptr<Yanit::Durum> ekle() REQUIRES(mu_);

  const std::shared_ptr<Sira> sira_;
  sdk::Kilit mu_;
  std::int64_t sonId_ GUARDED_BY(mu_) = 0;  // the last id issued
  Tablo tablo_ GUARDED_BY(mu_);
  // Nodes of answered requests, kept for the next ones: a request then costs the
  // table no allocation.
  std::vector<Tablo::node_type> yedek_ GUARDED_BY(mu_);
  sdk::Sorun bitti_ GUARDED_BY(mu_);  // what ended reading; empty until then
};

}  // namespace zelmun::konak
