// The rewrite of one relationships part of a DOCX package: a narrow reader
// accepts only empty Relationship elements with Id, Type, Target and
// TargetMode, drops external relationships, refuses internal targets that
// leave the package or carry URI syntax, and writes the part anew from the
// values it read. Also the compiler of the DOCX preflights' fixed patterns.
//
// Pure functions; calls may run at once. Compiled patterns are shared
// read-only.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "engines/documents/rtf_preflight.h"

namespace quorvanta::engines::documents {

// A compiled PCRE2 pattern.
class PreflightRegex {
 public:
  struct Code;
  explicit PreflightRegex(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
  // Where the pattern matches first in `subject`, or npos.
  std::size_t find(std::string_view subject) const;
  // The match at the start of `subject`: its length and the spans of the
  // capture groups, or none.
  struct Match {
    std::size_t length = 0;
    std::vector<std::string_view> groups;  // group 0 first
  };
  std::optional<Match> match_at_start(std::string_view subject) const;

 private:
  std::shared_ptr<const Code> code_;
};

// Default size and nesting limits, no options; a pattern that does not
// compile is DecodeFailed with the engine's message.
core::Result<PreflightRegex> compile_preflight_regex(std::string_view pattern, const std::filesystem::path& path);

// `removed` tells that an external relationship was dropped. Every refusal
// is DecodeFailed "malformed or unsupported DOCX relationships".
core::Result<CleanedSource> rewrite_relationships_part(std::string_view name, std::string_view text,
                                                       const std::filesystem::path& path);

}  // namespace quorvanta::engines::documents
