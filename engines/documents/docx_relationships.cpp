/*
 * Parses one relationships part with a small hand-written reader and writes a fresh part from the
 * values it accepted, so no byte of the input's own markup is carried over. The rewrite peels off
 * byte order mark, declaration and root tag, then consumes one element per loop turn, splitting
 * its attributes with a PCRE2 pattern. Whatever the reader does not recognise refuses the whole
 * part; an external relationship is the one thing skipped instead. The string views held during
 * the walk point into the caller's text, so that text must outlive the call.
 */
#include "engines/documents/docx_relationships.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <optional>
#include <set>
#include <vector>

#include "core/document/document_model.h"
#include "core/error/utf8.h"

namespace quorvanta::engines::documents {

// Owns the PCRE2 handle. It is created empty and filled by the compiler function, and freeing a
// null handle does nothing, so a failed compile needs no cleanup of its own.
struct PreflightRegex::Code {
  pcre2_code* code = nullptr;
  ~Code() { pcre2_code_free(code); }
};

namespace {

using core::ErrorKind;

constexpr std::string_view kPackageRelationships = "http://schemas.openxmlformats.org/package/2006/relationships";
// Group 1 is the attribute name, group 2 the opening quote, group 3 the value. The value admits
// neither quotes nor angle brackets, which lets the rewrite put it back between double quotes
// unchanged. The trailing white space belongs to the match, so removing the match leaves the next
// attribute in front.
constexpr std::string_view kAttributePattern = R"(^([A-Za-z]+)\s*=\s*(["'])([^"'<>]*)["']\s*)";

struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

core::Error malformed(const std::filesystem::path& path) {
  return core::document_error(ErrorKind::DecodeFailed, path, "malformed or unsupported DOCX relationships");
}

std::string_view trim(std::string_view text) { return core::trim_unicode_white_space(text); }

// Finds the start of the fully trimmed view inside the original by pointer difference. This relies
// on the trimmed view pointing into the same buffer as its argument.
std::string_view trim_leading(std::string_view text) {
  const std::string_view both = core::trim_unicode_white_space(text);
  // Leading white space only: put back what was trimmed at the end.
  return both.empty() ? both : text.substr(static_cast<std::size_t>(both.data() - text.data()));
}

// The pattern of the attribute reader, compiled once.
core::Result<PreflightRegex> attribute_pattern(const std::filesystem::path& path) {
  // Compiled with an empty path because the result outlives the job that first asked for it. On
  // failure each caller gets a copy of the error carrying its own path.
  static const core::Result<PreflightRegex> compiled = compile_preflight_regex(kAttributePattern, {});
  if (!compiled) {
    core::Error error = compiled.error();
    error.path = path;
    return std::unexpected(std::move(error));
  }
  // Copying the regex copies a shared pointer, so callers share one compiled pattern.
  return *compiled;
}

// Whether `target` resolves inside the package from `directory`.
bool resolves_inside(std::string_view directory, std::string_view target) {
  std::vector<std::string_view> segments;
  const auto split = [](std::string_view text, auto&& each) {
    std::size_t start = 0;
    while (true) {
      const std::size_t slash = text.find('/', start);
      each(text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
      if (slash == std::string_view::npos) return;
      start = slash + 1;
    }
  };
  // A target with a leading slash starts at the package root, so the directory is left out of the
  // stack.
  if (!target.starts_with('/') && !directory.empty()) split(directory, [&](std::string_view piece) { segments.push_back(piece); });
  bool escaped = false;
  split(target, [&](std::string_view piece) {
    // Empty pieces come from leading, doubled or trailing slashes and are skipped like ".". Once
    // the path has escaped, later pieces cannot bring it back in.
    if (escaped || piece.empty() || piece == ".") return;
    if (piece == "..") {
      if (segments.empty()) {
        escaped = true;
        return;
      }
      segments.pop_back();
      return;
    }
    segments.push_back(piece);
  });
  return !escaped && !segments.empty();
}

}  // namespace

std::size_t PreflightRegex::find(std::string_view subject) const {
  // Match data is made anew for each call, since matching writes to it while the compiled pattern
  // is shared and only read.
  std::unique_ptr<pcre2_match_data, MatchDataFree> data(pcre2_match_data_create_from_pattern(code_->code, nullptr));
  const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                             data.get(), nullptr);
  if (rc < 0) return std::string_view::npos;
  return static_cast<std::size_t>(pcre2_get_ovector_pointer(data.get())[0]);
}

std::optional<PreflightRegex::Match> PreflightRegex::match_at_start(std::string_view subject) const {
  std::unique_ptr<pcre2_match_data, MatchDataFree> data(pcre2_match_data_create_from_pattern(code_->code, nullptr));
  // The anchored option ties the match to offset 0 whatever the pattern says, which is what makes
  // the returned length usable for cutting the match off the front.
  const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                             PCRE2_ANCHORED, data.get(), nullptr);
  if (rc <= 0) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  Match match;
  match.length = static_cast<std::size_t>(ovector[1]);
  // The result code is the highest group that took part plus one, so trailing unset groups are
  // absent from the vector and callers must check its size. An unset group in the middle becomes
  // an empty view. The views point into the subject.
  for (int group = 0; group < rc; ++group) {
    const PCRE2_SIZE start = ovector[2 * group];
    const PCRE2_SIZE end = ovector[2 * group + 1];
    match.groups.push_back(start == PCRE2_UNSET ? std::string_view() : subject.substr(start, end - start));
  }
  return match;
}

core::Result<PreflightRegex> compile_preflight_regex(std::string_view pattern, const std::filesystem::path& path) {
  int code = 0;
  PCRE2_SIZE offset = 0;
  auto compiled = std::make_shared<PreflightRegex::Code>();
  compiled->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0, &code, &offset, nullptr);
  if (compiled->code == nullptr) {
    // PCRE2 returns a negative length when it has no text for the code or the buffer is too small;
    // the bare number is reported then.
    std::array<PCRE2_UCHAR, 256> buffer{};
    const int length = pcre2_get_error_message(code, buffer.data(), buffer.size());
    std::string text = length < 0 ? "regular expression error " + std::to_string(code)
                                  : std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(length));
    return std::unexpected(core::document_error(ErrorKind::DecodeFailed, path, std::move(text)));
  }
  // Without JIT support the interpreter serves.
  (void)pcre2_jit_compile(compiled->code, PCRE2_JIT_COMPLETE);
  return PreflightRegex(std::move(compiled));
}

core::Result<CleanedSource> rewrite_relationships_part(std::string_view name, std::string_view text,
                                                       const std::filesystem::path& path) {
  // The directory that owns the part is what precedes "/_rels/": "word/_rels/document.xml.rels"
  // gives "word". The package's own "_rels/.rels" has no such match and gives the empty directory,
  // the root.
  const std::size_t rels = name.rfind("/_rels/");
  const std::string_view directory = rels == std::string_view::npos ? std::string_view() : name.substr(0, rels);

  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  text = trim(text);
  if (text.starts_with("<?xml ")) {
    const std::size_t end = text.find("?>");
    if (end == std::string_view::npos) return std::unexpected(malformed(path));
    text = trim(text.substr(end + 2));
  }
  const std::size_t root_end = text.find('>');
  if (root_end == std::string_view::npos) return std::unexpected(malformed(path));
  const std::string_view root = text.substr(0, root_end + 1);
  // The root tag is checked for its name and the package namespace and then dropped; the output
  // gets a newly written one, so further attributes on it do not survive.
  if (!root.starts_with("<Relationships ") || root.find(kPackageRelationships) == std::string_view::npos) {
    return std::unexpected(malformed(path));
  }
  text.remove_prefix(root_end + 1);
  const PreflightRegex attribute = QV_TRY(attribute_pattern(path));

  CleanedSource out;
  out.bytes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"";
  out.bytes += kPackageRelationships;
  out.bytes += "\">";
  std::set<std::string_view> ids;
  while (true) {
    text = trim(text);
    // Compares all the remaining text, so anything but white space after the closing tag refuses
    // the part.
    if (text == "</Relationships>") break;
    if (!text.starts_with("<Relationship ")) return std::unexpected(malformed(path));
    // 14 is the length of "<Relationship " with its space. If a value holds "/>", the cut falls
    // inside its quotes and the attribute pattern then fails, refusing the part.
    const std::size_t close = text.find("/>", 14);
    if (close == std::string_view::npos) return std::unexpected(malformed(path));
    std::string_view attributes = text.substr(14, close - 14);
    text.remove_prefix(close + 2);

    std::optional<std::string_view> id, type, target, mode;
    // Each match takes at least a name letter, the equals sign and two quotes, so the loop always
    // advances.
    while (!trim(attributes).empty()) {
      attributes = trim_leading(attributes);
      const auto match = attribute.match_at_start(attributes);
      if (!match || match->groups.size() < 4) return std::unexpected(malformed(path));
      const std::string_view key = match->groups[1];
      const std::string_view value = match->groups[3];
      std::optional<std::string_view>* slot = key == "Id"           ? &id
                                              : key == "Type"       ? &type
                                              : key == "Target"     ? &target
                                              : key == "TargetMode" ? &mode
                                                                    : nullptr;
      // An unknown attribute or a second one of the same name refuses the part.
      if (slot == nullptr || slot->has_value()) return std::unexpected(malformed(path));
      *slot = value;
      attributes.remove_prefix(match->length);
    }
    if (!id || !type || !target) return std::unexpected(malformed(path));
    // Runs before the external check, so a dropped relationship still claims its Id and a later
    // duplicate refuses the part.
    if (!ids.insert(*id).second) return std::unexpected(malformed(path));
    // Entities are not decoded here. Refusing them keeps the duplicate test true, as "a" and
    // "&#97;" are the same Id to an XML reader but differ as raw text.
    if (id->find('&') != std::string_view::npos || type->find('&') != std::string_view::npos) {
      return std::unexpected(malformed(path));
    }
    // The external target is not inspected before it is dropped, so a web address with "&amp;" or
    // ":" does not refuse the part.
    if (mode && *mode == "External") {
      out.removed = true;
      continue;
    }
    // A mode still present here is something other than "External", "Internal" included, and
    // refuses the part. The characters cover entities, schemes, backslashes, percent escapes,
    // queries and fragments, so the path walk below sees the target as it will be read.
    if (mode || target->find_first_of("&:\\%?#") != std::string_view::npos) return std::unexpected(malformed(path));
    if (!resolves_inside(directory, *target)) return std::unexpected(malformed(path));
    out.bytes += "<Relationship Id=\"";
    out.bytes += *id;
    out.bytes += "\" Type=\"";
    out.bytes += *type;
    out.bytes += "\" Target=\"";
    out.bytes += *target;
    out.bytes += "\"/>";
  }
  out.bytes += "</Relationships>";
  return out;
}

}  // namespace quorvanta::engines::documents
