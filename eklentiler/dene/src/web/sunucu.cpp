// Routes of the inspector's server, and the checks in front of them.
#include "web/sunucu.h"

#include <httplib.h>

#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "sure.h"
#include "web/http_akisi.h"
#include "web/kayitli.h"
#include "web/varliklar.h"
#include "zelmun/sdk/json.h"

namespace zelmun::dene::web {

// The HTTP library's request handling, fed by the door rather than by its own listener.
class HttpSunucusu : public httplib::Server {
 public:
  /// The library writes long responses (live updates, the session file) only while
  /// it has a listening socket; the door has that socket, so this says whether it serves.
  void Sunuyor(bool evet) { svr_sock_ = evet ? 0 : INVALID_SOCKET; }

  /// Serves the one request at the start of `b`; true when the connection stays open.
  bool Isle(Baglanti& b, std::chrono::milliseconds sure, bool kapat) {
    // The stream takes the head and body from b.tampon first and from the socket after that, so
    // bytes the door has already read are not lost to the library. `sure` is the per-wait limit
    // from KapiSinirlari::okumaSuresi.
    HttpAkisi akis(b, sure);
    bool kapandi = false;
    const bool yazildi = process_request(akis, kapat, kapandi, [](httplib::Request&) {});
    akis.Birak();
    // Goes back through isle_ to Kapi::hizmet as `tut`: false has the door close the descriptor,
    // true puts it back to wait for its next head. `kapat` was read when the request began; a stop
    // that comes later is covered by the door, which closes whatever is returned once its loop has
    // ended.
    return yazildi && !kapandi && !kapat;
  }
};

namespace {

using namespace std::chrono_literals;

// Nothing from anywhere but this server, no frames around the page, no key in a
// Referer, nothing cached.
const httplib::Headers ortakBasliklar = {
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self' data:; "
     "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
};

std::optional<std::string_view> baslik(const httplib::Request& r, const char* ad) {
  // An absent header gives nullopt and a present but empty one gives an empty view, and the two
  // must stay distinct for the caller. The view points into r.headers, so it may not outlive the
  // request.
  if (!r.has_header(ad)) return std::nullopt;
  const auto it = r.headers.find(ad);
  return std::string_view(it->second);
}

void hata(httplib::Response& res, int durum, const std::string& metin) {
  res.status = durum;
  // With the replace handler, bytes that are not valid UTF-8 become replacement characters; the
  // default handler would throw from inside the route.
  res.set_content(Json{{"hata", metin}}.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

void tamam(httplib::Response& res, const Json& j = Json::object()) {
  res.set_content(j.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

// The body of a POST as a JSON object; nothing (and the response set) when it is not one.
std::optional<Json> govde(const httplib::Request& req, httplib::Response& res) {
  // With exceptions off, a syntax error comes back as a discarded value. Valid JSON that is no
  // object, such as [1] or 5, is refused as well, since the routes look members up by name.
  Json j = Json::parse(req.body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    hata(res, 400, "the body is not a JSON object");
    return std::nullopt;
  }
  return j;
}

// Writes `s` to a live update in slices: the library copies each slice twice on its
// way out, and a page that reads nothing must cost little more than the message.
bool yaz(httplib::DataSink& sink, std::string_view s) {
  // A text of 600 KiB goes out as 262144, 262144 and 90112 bytes. An empty one writes nothing and
  // still counts as success.
  constexpr std::size_t dilim = 256 * 1024;
  for (std::size_t i = 0; i < s.size(); i += dilim) {
    if (!sink.write(s.data() + i, std::min(dilim, s.size() - i))) return false;
  }
  return true;
}

// A parsed session costs about ten times its bytes, on whichever serving thread read
// it: once it is let go of, its pages go back to the system rather than stay with
// that thread's heap.
void bellekIade() {
#if defined(__GLIBC__)
  // Useful only after the last owner of the parsed data has let go; called earlier, the pages are
  // still in use and stay.
  malloc_trim(0);
#endif
}

// A member of the wrong type reads the same as a missing one: {"method": 5} gives an empty method,
// which the route then refuses by its own check.
std::string metin(const Json& j, const char* ad) {
  const auto it = j.find(ad);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Sunucu::Sunucu(Adres adres, std::string anahtar, Gozlem& gozlem, Denetci* denetci, OturumKaydi* kayit,
               KapiSinirlari sinirlar)
    : adres_(std::move(adres)), anahtar_(std::move(anahtar)), gozlem_(gozlem), denetci_(denetci), kayit_(kayit),
      srv_(std::make_unique<HttpSunucusu>()),
      kapi_(sinirlar, [this, sure = sinirlar.okumaSuresi](Baglanti& b) { return srv_->Isle(b, sure, dur_); }) {
  // yuklemeOku holds session uploads to the same limit while it collects them, so the two have to
  // change together.
  srv_->set_payload_max_length(maksGovde);
  srv_->set_default_headers(ortakBasliklar);
  yollar();
  oturumYollari();
}

// Durdur only signals and joins nothing. Calistir must have returned before the object is
// destroyed, because its serving threads still use srv_ and the handlers that captured `this`.
Sunucu::~Sunucu() { Durdur(); }

int Sunucu::Bagla() {
  // Must run before Calistir and Adresi: port_ takes the port really bound, which differs from
  // adres_.port when that is 0, and both the request check and the printed address use it.
  port_ = kapi_.Bagla(adres_.ip, adres_.port, adres_.v6);
  srv_->Sunuyor(port_ > 0);
  return port_;
}

bool Sunucu::Calistir() { return kapi_.Calistir(); }

bool Sunucu::Hazir() const { return kapi_.Hazir(); }

void Sunucu::Durdur() {
  // The flag is set before anyone is woken, so that a live update returning from OlayBekle finds
  // it and ends its stream. Calistir joins the serving threads, so a stream left waiting would
  // hold up the stop.
  dur_ = true;
  srv_->Sunuyor(false);
  gozlem_.Uyandir();
  kapi_.Durdur();
}

std::string Sunucu::Adresi() const { return "http://" + adres_.HostMetni(port_) + "/?anahtar=" + anahtar_; }

void Sunucu::yollar() {
  // Runs ahead of every route and before a POST body is read, so a refused upload is never
  // collected or parsed. Handled ends the request here; Unhandled lets the routes have it.
  srv_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    IstekKimligi k;
    k.host = baslik(req, "Host");
    k.origin = baslik(req, "Origin");
    // Declared outside the branch so that its text is still alive when IstekDenetle reads k.
    // Without the parameter k.anahtar stays unset, which keeps a missing key apart from an empty
    // one.
    std::string anahtar;
    if (req.has_param("anahtar")) {
      anahtar = req.get_param_value("anahtar");
      k.anahtar = anahtar;
    }
    const int durum = IstekDenetle(k, adres_, port_, anahtar_);
    if (durum == 0) return httplib::Server::HandlerResponse::Unhandled;
    res.status = durum;
    res.set_content(durum == 401 ? "a key is needed: open the address eklenti-dene printed\n" : "refused\n",
                    "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });

  srv_->Get("/", [this](const httplib::Request&, httplib::Response& res) {
    // A copy of its own, since the placeholders are replaced in place. The 11 below is the length
    // of {{ANAHTAR}} and has to follow any change to it; the key must not contain the placeholder,
    // or the search would never end.
    std::string sayfa(Varlik("index.html"));
    // The assets are asked for with the key, like everything else.
    for (std::size_t p; (p = sayfa.find("{{ANAHTAR}}")) != std::string::npos;) sayfa.replace(p, 11, anahtar_);
    res.set_content(sayfa, "text/html; charset=utf-8");
  });
  srv_->Get("/app.js", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(Varlik("app.js")), "text/javascript; charset=utf-8");
  });
  srv_->Get("/stil.css", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(Varlik("stil.css")), "text/css; charset=utf-8");
  });

  srv_->Get("/api/durum", [this](const httplib::Request&, httplib::Response& res) { tamam(res, gozlem_.Durum()); });

  srv_->Get("/api/olaylar", [this](const httplib::Request& req, httplib::Response& res) {
    std::uint64_t son = 0;
    // A browser that reconnects sends the last id it received in this header, which therefore wins
    // over the `son` the page put in the address. Missing or non-numeric text reads as 0.
    const std::string kaynak = req.has_header("Last-Event-ID") ? req.get_header_value("Last-Event-ID")
                                                                : req.get_param_value("son");
    son = std::strtoull(kaynak.c_str(), nullptr, 10);
    // Adding first and comparing the old value keeps two simultaneous requests from both taking
    // the last place. A stream occupies a serving thread for as long as it lasts, hence the cap.
    // Once the provider is set, its release callback gives the place back.
    if (akis_.fetch_add(1) >= maksAkis) {
      akis_.fetch_sub(1);
      hata(res, 503, "too many pages follow live updates at once");
      return;
    }
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, son](std::size_t, httplib::DataSink& sink) mutable {
          // The library calls this again and again, and `son` lives in the closure between calls.
          // Returning false ends the stream.
          if (dur_) return false;
          const Gozlem::Olaylar o = gozlem_.OlayBekle(son, nabiz, dur_);
          // Checked again because the wait may have ended through Durdur, or the page may have
          // gone meanwhile.
          if (dur_ || !sink.is_writable()) return false;
          if (o.yenile) {
            // No events are sent in this case: the position jumps to the newest one, and the next
            // call waits from there.
            son = o.son;
            return yaz(sink, "event: yenile\ndata: {}\n\n");
          }
          if (o.veri.empty()) return yaz(sink, ": canli\n\n");  // a comment: the connection is still there
          son = o.son;
          // The blank line completes the event, so a browser cut off in the middle keeps the
          // earlier id and asks from there. o.veri sits behind a single data field and must
          // therefore contain no line break.
          return yaz(sink, "id: " + std::to_string(o.son) + "\ndata: ") && yaz(sink, o.veri) && yaz(sink, "\n\n");
        },
        [this](bool) { akis_.fetch_sub(1); });
  });

  srv_->Post("/api/cagir", [this](const httplib::Request& req, httplib::Response& res) {
    auto j = govde(req, res);
    if (!j) return;
    const std::string method = metin(*j, "method");
    std::string params = metin(*j, "params");
    double sure = 30;
    if (const auto it = j->find("sure"); it != j->end() && it->is_number()) sure = it->get<double>();
    if (method.empty()) return hata(res, 400, "a method is needed");
    // Checked before the cast to clock ticks below, where a number too large for the integer type
    // would be undefined behaviour.
    if (!(sure > 0 && sure <= sdk::enUzunSaniye)) return hata(res, 400, "the deadline is from 0.001 s to a year");
    // Blank text means a call without params: "  \n" becomes empty and skips the JSON check.
    if (params.find_first_not_of(" \t\r\n") == std::string::npos) params.clear();
    if (!params.empty() && sdk::JsonDenetle(params)) return hata(res, 400, "the params are not valid JSON");
    std::uint64_t tekrar = 1;
    if (const auto it = j->find("tekrar"); it != j->end()) {
      // The parser marks only non-negative integers as unsigned, so -1, 2.0 and "3" fail on type
      // and 0 fails on range. The type test has to come first, as get would throw on a string.
      if (!it->is_number_unsigned() || it->get<std::uint64_t>() < 1 || it->get<std::uint64_t>() > Denetci::maksTekrar) {
        return hata(res, 400, "repeat from 1 to " + std::to_string(Denetci::maksTekrar) + " times");
      }
      tekrar = it->get<std::uint64_t>();
    }
    if (!denetci_) return hata(res, 409, "this page shows a recording: no plugin runs");
    const auto sureD = std::chrono::duration_cast<Saat::duration>(std::chrono::duration<double>(sure));
    // Tekrarla returns nothing to report, so the reply to a series says only that it was asked
    // for; a single call passes its error text back as 502.
    if (tekrar > 1) {
      denetci_->Tekrarla(method, params, sureD, tekrar);
      return tamam(res);
    }
    const std::string err = denetci_->Cagir(method, params, sureD);
    if (!err.empty()) return hata(res, 502, err);
    tamam(res);
  });

  srv_->Post("/api/ayar", [this](const httplib::Request& req, httplib::Response& res) {
    auto j = govde(req, res);
    if (!j) return;
    const std::string ayar = metin(*j, "ayar");
    // Unlike the params of a call, blank settings get no exception: a missing or non-string member
    // arrives here as empty text and is checked too.
    if (sdk::JsonDenetle(ayar)) return hata(res, 400, "the settings are not valid JSON");
    if (!denetci_) return hata(res, 409, "this page shows a recording: no plugin runs");
    const std::string err = denetci_->AyarGonder(ayar);
    if (!err.empty()) return hata(res, 502, err);
    tamam(res);
  });

  srv_->Post("/api/onay", [this](const httplib::Request& req, httplib::Response& res) {
    auto j = govde(req, res);
    if (!j) return;
    const std::string cevap = metin(*j, "cevap");
    if (cevap != "evet" && cevap != "hayir" && cevap != "hata") return hata(res, 400, "evet, hayir or hata");
    std::int64_t kod = -32000;
    if (const auto it = j->find("kod"); it != j->end() && it->is_number_integer()) kod = it->get<std::int64_t>();
    const std::string err = gozlem_.OnayCevapla(metin(*j, "id"), cevap, kod, metin(*j, "mesaj"));
    if (!err.empty()) return hata(res, 409, err);
    tamam(res);
  });

  srv_->Post("/api/onaykipi", [this](const httplib::Request& req, httplib::Response& res) {
    auto j = govde(req, res);
    if (!j) return;
    const std::string kip = metin(*j, "kip");
    // OnayKipi gives no error back, so an unknown mode has to be stopped here.
    if (kip != "sor" && kip != "evet" && kip != "hayir" && kip != "cevapsiz") {
      return hata(res, 400, "sor, evet, hayir or cevapsiz");
    }
    gozlem_.OnayKipi(kip);
    tamam(res);
  });

  srv_->Post("/api/yeniden", [this](const httplib::Request&, httplib::Response& res) {
    if (!denetci_) return hata(res, 409, "this page shows a recording: no plugin runs");
    denetci_->YenidenBaslat();
    tamam(res);
  });
}

void Sunucu::oturumYollari() {
  // The running session as a file: what --kaydet writes, read from disk in pieces.
  srv_->Get("/api/oturum", [this](const httplib::Request&, httplib::Response& res) {
    if (!kayit_) return hata(res, 409, "this page shows a recording: nothing is being recorded");
    std::string err;
    // Flushes the writer and returns a duplicate descriptor with the size at this moment. That
    // size becomes the length of the response, so events recorded during the download are left
    // out. The release callback owns the descriptor from then on.
    const OturumKaydi::Okuma o = kayit_->Oku(err);
    if (o.fd < 0) return hata(res, 500, err);
    res.set_header("Content-Disposition", "attachment; filename=\"oturum.jsonl\"");
    res.set_content_provider(
        o.bayt, "application/jsonl",
        [fd = o.fd](std::size_t konum, std::size_t uzunluk, httplib::DataSink& sink) {
          char tampon[65536];
          // Duplicated descriptors share one file offset, so reading at an explicit position keeps
          // simultaneous downloads from moving each other.
          const ssize_t n = ::pread(fd, tampon, std::min(uzunluk, sizeof tampon), static_cast<off_t>(konum));
          // End of file or an error before the promised length aborts the transfer, as the rest
          // cannot be supplied.
          return n > 0 && sink.write(tampon, static_cast<std::size_t>(n));
        },
        [fd = o.fd](bool) { ::close(fd); });
  });

  const auto dosyaAdi = [](const httplib::Request& req) {
    std::string ad = req.has_param("ad") ? req.get_param_value("ad") : std::string("(uploaded)");
    // Counts bytes and may cut a character in half, which the JSON written by tamam and hata
    // tolerates.
    return ad.substr(0, 200);
  };

  srv_->Post("/api/kayit", [this, dosyaAdi](const httplib::Request& req, httplib::Response& res,
                                            const httplib::ContentReader& okuyucu) {
    std::shared_ptr<Gozlem> g;
    std::size_t olay = 0;
    {
      // Shared with the replay route, so that parsed uploads do not pile up in memory. `o` is
      // declared after it and is thus destroyed first: the turn passes on only when the parsed
      // session is gone.
      YuklemeSirasi sira(yuklemeSirasi_);
      auto o = yuklemeOku(req, res, okuyucu);
      if (!o) return;
      olay = o->Olaylar.size();
      // A separate state, so an opened recording never mixes with the live session in gozlem_.
      g = std::make_shared<Gozlem>();
      KayitYukle(*o, dosyaAdi(req), *g);
    }
    {
      sdk::KilitTut lk(acilanMu_);
      acilan_.swap(g);  // one at a time: the last replaces the one before, let go of outside the lock
    }
    // After the swap g holds the previous recording. It has to go before bellekIade, or its pages
    // could not be returned; a request still reading it keeps it alive a little longer.
    g.reset();
    bellekIade();
    tamam(res, {{"olay", olay}});
  });

  srv_->Get("/api/kayit", [this](const httplib::Request&, httplib::Response& res) {
    std::shared_ptr<Gozlem> g;
    {
      sdk::KilitTut lk(acilanMu_);
      // Copying the pointer under the lock keeps this recording alive while Durum runs outside it,
      // even if an upload replaces it meanwhile.
      g = acilan_;
    }
    if (!g) return hata(res, 404, "no recording was opened on this page");
    tamam(res, g->Durum());
  });

  srv_->Post("/api/oynat", [this, dosyaAdi](const httplib::Request& req, httplib::Response& res,
                                            const httplib::ContentReader& okuyucu) {
    // Comes before the upload is read, so a page without a plugin does not cost a parse.
    if (!denetci_) return hata(res, 409, "this page shows a recording: no plugin to replay against");
    YuklemeSirasi sira(yuklemeSirasi_);
    auto o = yuklemeOku(req, res, okuyucu);
    if (!o) return;
    // The result is kept rather than answered at once, so that memory is given back whether or not
    // the replay started.
    const bool basladi = denetci_->Oynat(std::move(*o), dosyaAdi(req));
    o.reset();
    bellekIade();
    if (!basladi) return hata(res, 409, "a replay is running already");
    tamam(res);
  });
}

std::optional<sdk::Oturum> Sunucu::yuklemeOku(const httplib::Request& req, httplib::Response& res,
                                              const httplib::ContentReader& okuyucu) {
  // A body without a stated length never gets here: the door refuses it.
  const std::uint64_t boy = std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10);
  // Stands before reserve, so that a stated length cannot claim more memory than the cap. A number
  // too large for 64 bits saturates and is refused here too.
  if (boy > maksGovde) {
    hata(res, 413, "a session file from the page is at most " + std::to_string(maksGovde >> 20) + " MiB");
    return std::nullopt;
  }
  std::string metin;
  metin.reserve(boy);
  const bool tamami = okuyucu([&metin](const char* veri, std::size_t n) {
    // Written as a subtraction because metin never exceeds maksGovde, so it cannot wrap, whereas a
    // sum might. Returning false makes okuyucu fail, which is answered 400 below.
    if (n > maksGovde - metin.size()) return false;
    metin.append(veri, n);
    return true;
  });
  if (!tamami) {
    hata(res, 400, "the session file did not come whole");
    return std::nullopt;
  }
  // Counting line ends is cheap and happens before parsing, since many tiny events cost far more
  // parsed than their bytes suggest. One line beyond the number of events is allowed.
  if (static_cast<std::size_t>(std::count(metin.begin(), metin.end(), '\n')) > maksYuklemeOlayi + 1) {
    hata(res, 413, "a session file from the page holds at most " + std::to_string(maksYuklemeOlayi) + " events");
    return std::nullopt;
  }
  auto [o, err] = sdk::OturumOku(metin);
  if (err) {
    hata(res, 400, "not a session file: " + err.Error());
    return std::nullopt;
  }
  // `o` is a structured binding, which a plain return would copy; the explicit move spares a
  // second copy of the whole session.
  return std::move(o);
}

}  // namespace zelmun::dene::web
