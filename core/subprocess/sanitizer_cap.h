// The memory cap of children built with AddressSanitizer, in sanitizer
// builds. The sanitizer maps terabytes of shadow memory when a program
// starts, so such a child (this build's own helpers) cannot start under an
// address-space cap (RLIMIT_AS); its resident memory is capped through the
// sanitizer's own limits instead: past the cap allocations fail, past twice
// the cap the child ends. Every other child, and every child of an ordinary
// build, keeps RLIMIT_AS.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/subprocess/command_spec.h"

namespace quorvanta::core {

// True in builds with AddressSanitizer.
bool sanitizer_build();

// True when `program` is a 64-bit ELF executable that needs the
// AddressSanitizer runtime (libasan.so); false for anything else, scripts
// included.
bool links_address_sanitizer(const std::filesystem::path& program);

// In sanitizer builds, for a `program` linked with AddressSanitizer: adds the
// cap of `bytes` to the child's ASAN_OPTIONS (after any options the parent's
// environment or `env` already give) and passes the parent's LSAN_OPTIONS and
// UBSAN_OPTIONS on, so the child keeps the suppressions of whoever started
// it; returns true. Otherwise leaves `env` alone and returns false.
bool sanitizer_memory_cap(CommandEnv& env, const std::filesystem::path& program, std::uint64_t bytes);

}  // namespace quorvanta::core
