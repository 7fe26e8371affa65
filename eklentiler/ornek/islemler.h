// The example plugin's three operations, written once: its program registers them,
// and so do the library's tests and fuzz target that run the example in process.
#pragma once

#include <zelmun/sdk/sdk.h>

namespace zelmun::ornek {

/// "merhaba": logs "merhaba islemi cagrildi" and returns {"ayar", "mesaj", "veri"}:
/// the settings and the params as text, and "merhaba".
sdk::Sonuc Merhaba(sdk::Cagri& c);

/// "parca": sends {"sonuc":"dosya"} in three chunks of the stream "p1", then returns
/// {"parcaId":"p1"}; a chunk that cannot be sent ends it with that error.
sdk::Sonuc Parca(sdk::Cagri& c);

/// "onay": asks the host for an approval of the kind "demo" and returns {"izin"}
/// with the answer, or the request's error unchanged.
sdk::Sonuc Onay(sdk::Cagri& c);

/// Registers the three under their names: "merhaba", "parca", "onay".
void Kaydet(sdk::Eklenti& e);

}  // namespace zelmun::ornek
