// The library's fixed behaviour values, in one place. Each is part of what a host
// may rely on, so none of them is a tuning knob: changing one changes the protocol
// a plugin speaks. Public limits a caller must know to stay inside them (`MaksMesaj`,
// `MaksParca`, `ProtokolSurumu`) are in the public headers; these are the ones the
// library applies on its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace zelmun::sdk {

/// Longest header line read, in bytes, counting its LF and any CR. Every header
/// line is held to it, known or not, before any trimming: a peer cannot make the
/// reader buffer an endless line.
inline constexpr std::size_t maksBaslikSatiri = 1024;

/// Worker slots of every plugin object: at most this many handlers run at once,
/// further requests wait and take slots in arrival order. Nothing changes it.
inline constexpr std::int64_t varsayilanHavuz = 4;

/// How long an approval request waits for the host's answer. The handler holds its
/// worker slot for that long at most.
inline constexpr std::chrono::nanoseconds onayZamanAsimi = std::chrono::seconds(60);

/// Bytes of diagnostic lines one plugin object may write in its whole life; the
/// first line past it is replaced by one notice and the log falls silent. Bounds
/// what a chatty or hostile handler can pour into a host that must drain stderr.
inline constexpr std::int64_t gunlukButcesi = 65536;

}  // namespace zelmun::sdk
