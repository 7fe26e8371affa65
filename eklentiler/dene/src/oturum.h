// One run of the tool: start the plugin, go through the task, end the plugin.
#pragma once

#include "ekran.h"
#include "gorev.h"

namespace zelmun::dene {

/// Runs `g` against a freshly started plugin and returns the exit status (`Durum`).
///
/// In order: the handshake ("zelmun/merhaba"), the settings push, the pings, the
/// calls. A call that is not written and answered within `g.zamanAsimi`, a plugin
/// that ends its output or writes a bad frame, or a failed handshake stops the run:
/// nothing more is sent. Then the plugin's input is closed, which also ends a send
/// stuck on a plugin that does not read, and the plugin has a moment to end by
/// itself before it is killed; how it ended is reported when that was not a clean
/// exit. Nothing waits without a deadline.
int Calistir(const Gorev& g, Ekran& ekran);

}  // namespace zelmun::dene
