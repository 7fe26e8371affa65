// A recorded session turned into what the inspector's page shows.
#pragma once

#include <string>

#include "web/gozlem.h"
#include "zelmun/sdk/oturum.h"

namespace zelmun::dene::web {

/// Feeds `gozlem` with the events of `oturum`, read from `dosya`, as if they had just
/// happened but on the recording's clock: frames with their replies and latencies,
/// chunk streams, stderr, the handshake, the settings, the end. Nothing is started.
void KayitYukle(const sdk::Oturum& oturum, std::string dosya, Gozlem& gozlem);

}  // namespace zelmun::dene::web
