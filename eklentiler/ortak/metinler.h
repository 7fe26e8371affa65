// The protocol's fixed texts that more than one part of this tree writes.
#pragma once

namespace zelmun::sdk {

/// The message of error -32601 (`KodIslemYok`): a request for an operation that is
/// not there, from either side.
inline constexpr const char* islemYokMetni = "islem desteklenmiyor";

}  // namespace zelmun::sdk
