// The library's fixed behaviour values, in one place. Each is part of what a host
// may rely on, so none of them is a tuning knob: changing one changes the protocol
// a plugin speaks. Each is a public constant too; these are the names the library's
// own code uses.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "zelmun/sdk/cerceve.h"
#include "zelmun/sdk/sdk.h"

namespace zelmun::sdk {

// The values are the public constants' (<zelmun/sdk/sdk.h>, <zelmun/sdk/cerceve.h>),
// under the names the library's code uses.

/// Longest header line read, in bytes, counting its LF and any CR. Every header
/// line is held to it, known or not, before any trimming: a peer cannot make the
/// reader buffer an endless line.
inline constexpr std::size_t maksBaslikSatiri = static_cast<std::size_t>(MaksBaslikSatiri);

/// Worker slots of every plugin object: at most this many handlers run at once,
/// further requests wait and take slots in arrival order. Nothing changes it.
inline constexpr std::int64_t varsayilanHavuz = MaksEsZamanliIsleyici;

/// How long an approval request waits for the host's answer. The handler holds its
/// worker slot for that long at most.
inline constexpr std::chrono::nanoseconds onayZamanAsimi = OnayBeklemeSuresi;

/// Bytes of diagnostic lines one plugin object may write in its whole life; the
/// first line past it is replaced by one notice and the log falls silent. Bounds
/// what a chatty or hostile handler can pour into a host that must drain stderr.
inline constexpr std::int64_t gunlukButcesi = MaksGunlukBayti;

}  // namespace zelmun::sdk
