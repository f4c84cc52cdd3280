// Test-only requests a helper answers in sanitizer builds, to show that it
// really runs under AddressSanitizer and under its memory cap:
//   --sanitizer-check heap-overflow     writes one byte past a heap block;
//   --sanitizer-check allocate <MiB>    allocates and touches that much.
// Ordinary builds know no such request.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace quorvanta::platform {

// The exit status of the request in `args` (the arguments after the program
// name), or none when they hold no such request or the build has no
// sanitizer. An overflow the sanitizer missed exits with 0; an allocation
// that failed exits with 3, one that succeeded with 0.
std::optional<int> run_sanitizer_check(std::span<const std::string_view> args);

}  // namespace quorvanta::platform
