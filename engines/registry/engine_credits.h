// The credit table: the outside software the engines of this build run, one
// entry per engine id with a title and a licence line. The settings window's
// About page shows the entries whose engine is registered, beside the
// engine's own display text (which carries a probed version where there is
// one). Constant data; safe on any thread.
#pragma once

#include <span>
#include <string_view>

namespace quorvanta::engines::registry {

struct EngineCreditEntry {
  std::string_view engine_id;
  std::string_view title;
  std::string_view licence;
};

// In display order.
std::span<const EngineCreditEntry> engine_credit_table();

}  // namespace quorvanta::engines::registry
