// Unpredictable private names for removal and recovery.
//
// A name is a prefix, a hyphen and 16 lowercase hexadecimal digits of a
// SipHash-1-3 of the process id and a process-wide sequence number under
// per-thread random keys, so names never repeat within a process and cannot be
// foretold by other programs. Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/io_result.h"
#include "platform/files/route.h"

namespace quorvanta::platform {

inline constexpr std::string_view kRemovalPrefix = ".quorvanta-remove";
inline constexpr std::string_view kRecoveryPrefix = "Quorvanta recovered";

// SipHash-1-3 of `data` under the keys (k0, k1).
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view data);

// A fresh name: prefix, "-", 16 hexadecimal digits.
std::string private_name(std::string_view prefix);

// An entry with a fresh private name (recovery or removal) below the same
// directory route as `entry`; nothing is created on disk.
IoResult<EntryRoute> route_private_name_entry(const EntryRoute& entry, bool recovery);

}  // namespace quorvanta::platform
