// Where the web inspector listens, and who may talk to it: the address, the key, the request checks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelmun::dene::web {

/// A loopback address and a port to listen on.
struct Adres {
  std::string ip;  ///< numeric, in the form inet_ntop(3) gives: "127.0.0.1", "::1"
  int port = 0;    ///< 0: a free port, chosen when listening
  bool v6 = false;

  /// "127.0.0.1:8080" or "[::1]:8080", with `port` in place of the one asked for:
  /// the form of a `Host` header and of the page's origin.
  std::string HostMetni(int gercekPort) const;
};

/// Reads "ADDRESS:PORT" ("127.0.0.1:0", "[::1]:8080"). Only numeric loopback
/// addresses are taken (127.0.0.0/8 and ::1): the inspector drives a plugin, so no
/// other machine may reach it. The address is kept in its canonical form, whatever
/// the spelling ("[0:0:0:0:0:0:0:1]" gives "::1"), since that is what a browser
/// sends back in `Host`. On failure returns nothing and says why in `hata`.
std::optional<Adres> AdresOku(std::string_view metin, std::string& hata);

/// A fresh key for one run: 32 bytes from the system's random source, in base64url
/// without padding (43 characters of [A-Za-z0-9_-]). Empty when no random bytes
/// could be had.
std::string AnahtarUret();

/// What a request brings to be judged: its key (the "anahtar" query parameter) and
/// its `Host` and `Origin` headers, each absent or given.
struct IstekKimligi {
  std::optional<std::string_view> anahtar;
  std::optional<std::string_view> host;
  std::optional<std::string_view> origin;
};

/// Judges a request to the server listening on `adres` at `port` with key `anahtar`.
/// Returns 0 when it may be served, else the HTTP status to refuse it with:
/// - 403 when `Host` is missing or names anything but the served address or
///   "localhost" with the port (a page of another site reached through DNS
///   rebinding names its own host);
/// - 403 when `Origin` is present and is not "http://" and that same `Host` (a page
///   of another origin, "null" included);
/// - 401 when the key is missing, 403 when it is wrong (compared in constant time).
/// A request without `Origin` (a page load, curl) is judged by its key and `Host`.
int IstekDenetle(const IstekKimligi& istek, const Adres& adres, int port, std::string_view anahtar);

}  // namespace zelmun::dene::web
