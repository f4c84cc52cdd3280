/*
 * Filters RTF in a single left-to-right scan that copies what it keeps into a new buffer. A stack
 * holds, for each open group, the output length at its opening brace, so a group already partly
 * copied can be cut by shrinking the output to that length. During a cut the scan still counts
 * braces and looks for refused words, but copies nothing until the group closes.
 */
#include "engines/documents/rtf_preflight.h"

#include <array>
#include <vector>

#include "core/document/document_model.h"

namespace quorvanta::engines::documents {
namespace {

using core::ErrorKind;

constexpr std::size_t kNestingLimit = 128;
constexpr std::size_t kLongestWord = 15;
constexpr std::array<std::string_view, 4> kRefused = {"bin", "import", "include", "includepicture"};
constexpr std::array<std::string_view, 8> kDropped = {"pict",    "object",     "fldinst",     "filetbl",
                                                      "shppict", "nonshppict", "nextgraphic", "htmltag"};

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whether `word` (1 to 15 letters) is in `table`, ignoring ASCII case.
template <std::size_t N>
bool listed(std::string_view word, const std::array<std::string_view, N>& table) {
  if (word.empty() || word.size() > kLongestWord) return false;
  for (std::string_view entry : table) {
    if (entry.size() != word.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < word.size() && same; ++i) {
      // Only the input is folded to lower case, so the table entries must be written in lower case
      // to match.
      const char c = word[i] >= 'A' && word[i] <= 'Z' ? static_cast<char>(word[i] - 'A' + 'a') : word[i];
      same = c == entry[i];
    }
    if (same) return true;
  }
  return false;
}

core::Error rtf_error(ErrorKind kind, const std::filesystem::path& path, std::string_view detail) {
  return core::document_error(kind, path, std::string(detail));
}

}  // namespace

core::Result<CleanedSource> preflight_rtf(std::string_view input, const std::filesystem::path& path) {
  if (!input.starts_with("{\\rtf")) return std::unexpected(rtf_error(ErrorKind::DecodeFailed, path, "invalid RTF header"));
  CleanedSource out;
  out.bytes.reserve(input.size());
  std::vector<std::size_t> groups;
  groups.reserve(kNestingLimit + 1);
  bool skipping = false;
  std::size_t skip_depth = 0;
  std::size_t i = 0;
  while (i < input.size()) {
    const char c = input[i];
    if (c == '\\') {
      // Escapes are consumed as pairs first, so `\{` opens no group and the "bin" in `\\bin` is
      // plain text, not a command.
      if (i + 1 < input.size() && (input[i + 1] == '\\' || input[i + 1] == '{' || input[i + 1] == '}')) {
        if (!skipping) out.bytes.append(input.substr(i, 2));
        i += 2;
        continue;
      }
      std::size_t end = i + 1;
      while (end < input.size() && is_letter(input[end])) ++end;
      const std::string_view word = input.substr(i + 1, end - i - 1);
      // Tested even inside a group being cut: raw data after `\bin` may hold braces that would
      // upset the group count.
      if (listed(word, kRefused)) {
        return std::unexpected(
            rtf_error(ErrorKind::UnsupportedInput, path, "binary RTF or external resource command is unsupported"));
      }
      if (listed(word, kDropped)) {
        if (!skipping) {
          if (groups.empty()) {
            return std::unexpected(rtf_error(ErrorKind::DecodeFailed, path, "RTF destination outside a group"));
          }
          out.removed = true;
          skip_depth = groups.size();
          // For `{\rtf1 a{\pict 00}b}` the inner group was pushed at length 8; shrinking to 8
          // drops its brace and anything copied since, and the result is `{\rtf1 ab}`.
          out.bytes.resize(groups.back());
          skipping = true;
        }
      } else if (!skipping) {
        out.bytes.append(input.substr(i, end - i));
      }
      i = end;
      continue;
    }
    if (c == '{') {
      if (groups.size() >= kNestingLimit) {
        return std::unexpected(rtf_error(ErrorKind::LimitsExceeded, path, "RTF nesting limit exceeded"));
      }
      groups.push_back(out.bytes.size());
      if (!skipping) out.bytes.push_back(c);
    } else if (c == '}') {
      if (groups.empty()) return std::unexpected(rtf_error(ErrorKind::DecodeFailed, path, "unbalanced RTF groups"));
      // Groups nested in the cut one close at a greater depth, so only its own brace ends the cut.
      // That brace is not copied, because the opening one is gone too.
      if (skipping && groups.size() == skip_depth) {
        skipping = false;
      } else if (!skipping) {
        out.bytes.push_back(c);
      }
      groups.pop_back();
    } else {
      // A run of ordinary bytes goes in one piece.
      std::size_t end = i + 1;
      while (end < input.size() && input[end] != '\\' && input[end] != '{' && input[end] != '}') ++end;
      if (!skipping) out.bytes.append(input.substr(i, end - i));
      i = end;
      continue;
    }
    ++i;
  }
  if (!groups.empty()) return std::unexpected(rtf_error(ErrorKind::DecodeFailed, path, "unbalanced RTF groups"));
  return out;
}

}  // namespace quorvanta::engines::documents
