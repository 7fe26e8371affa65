// eklenti-dene --web: the plugin's life on a local page.
#pragma once

#include "ekran.h"
#include "gorev.h"
#include "zelmun/sdk/oturum.h"

namespace zelmun::dene::web {

/// Starts the plugin of `g`, shakes hands, pushes `g.ayar`, and serves the inspector
/// on `g.web` until SIGINT or SIGTERM; then ends the plugin. Prints one line on
/// stderr, the address to open with its key. Returns 0 after a signal, `Kullanim`
/// when the address cannot be listened on, `Baslatilamadi` when the plugin cannot be
/// started.
int Calistir(const Gorev& g, Ekran& ekran);

/// Serves the page of a recorded session, `oturum` read from `dosya`, on `web` until
/// SIGINT or SIGTERM: its frames, latencies, streams, log and end, to browse. Starts
/// no process; the page's calls and replays are refused.
int KayitGoster(const std::string& web, const sdk::Oturum& oturum, const std::string& dosya, Ekran& ekran);

}  // namespace zelmun::dene::web
