// A bounded text sink for crash diagnostics.
//
// Holds at most 16384 bytes: text is appended until 16360 bytes are used; the
// first write that does not fit keeps only the whole UTF-8 characters that do,
// appends "\n[diagnostic truncated]\n" and fails, which ends the rendering.
// Uses no heap and no locks, so it may be used inside a signal handler.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvanta::core {

inline constexpr std::size_t kDiagnosticLimit = 16360;
inline constexpr std::string_view kDiagnosticTruncated = "\n[diagnostic truncated]\n";
inline constexpr std::size_t kDiagnosticCapacity = 16384;

class TruncatingDiagnosticWriter {
 public:
  // Appends `text`; false once the diagnostic was cut.
  bool write_str(std::string_view text);
  // Appends one Unicode scalar value as UTF-8.
  bool write_char(char32_t c);

  std::string_view view() const { return {buffer_, length_}; }
  bool truncated() const { return truncated_; }

 private:
  char buffer_[kDiagnosticCapacity];
  std::size_t length_ = 0;
  bool truncated_ = false;
};

}  // namespace quorvanta::core
