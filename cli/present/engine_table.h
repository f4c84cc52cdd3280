// The engines the command-line tool knows by id, in the order it lists them,
// with their domain and family word. Static data.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/engine/engine_domain.h"

namespace quorvanta::cli {

struct CliEngineDescriptor {
  std::string_view id;
  core::EngineDomain domain;
  std::string_view family;
  // Stands in for another operating system's service: it never runs here,
  // so its refusal is the last thing to tell a user.
  bool other_system = false;
};

inline constexpr std::size_t kCliEngineCount = 18;

const std::array<CliEngineDescriptor, kCliEngineCount>& cli_engine_table();

// "image_builtin", "image_tools", "media", "pdf", "office", "subtitle",
// "archive", "metadata", "qr", "platform" for the domains 0 to 9.
std::string_view engine_domain_word(core::EngineDomain domain);

}  // namespace quorvanta::cli
