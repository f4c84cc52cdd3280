// The one request and one response that the documents engine and
// quorvanta-doc-helper exchange per run: their types, the strict reading of
// the request, the request check, the failure constructor every failure of
// the helper's work goes through, and the compact response text.
//
// Both sides use this module: the helper reads requests and writes responses,
// the engine's client writes requests and reads responses. Plain values and
// pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/error.h"
#include "core/json/json_tree.h"

namespace quorvanta::core::dochelper {

inline constexpr std::uint32_t kProtocolVersion = 3;
inline constexpr std::uint64_t kMaxInputBytes = 536870912;   // 512 MiB
inline constexpr std::uint64_t kMaxOutputBytes = 67108864;   // 64 MiB
inline constexpr std::size_t kMaxRequestBytes = 16384;
inline constexpr std::size_t kMaxResponseBytes = 16384;
inline constexpr std::size_t kMaxFailureMessageBytes = 2048;

enum class DocHelperKind { ToMarkdown, MarkdownToPages, OfficeToPdf };

// "to_markdown", "markdown_to_pages" or "office_to_pdf".
std::string_view doc_helper_kind_text(DocHelperKind kind);

struct DocHelperRequest {
  std::uint32_t version = kProtocolVersion;
  DocHelperKind kind = DocHelperKind::ToMarkdown;
  std::optional<std::string> title;
  std::string input_path;
  std::string input_format;
  std::string output_path;
  std::uint64_t input_bytes = 0;
  std::uint64_t output_bytes = 0;
};

struct Omissions {
  std::uint64_t images = 0;
  std::uint64_t links = 0;
  bool operator==(const Omissions&) const = default;
};

// A failure of the helper: a short camelCase code ("protocol", "io",
// "resourceLimit", ...) and the message shown to the user.
struct Failure {
  std::string code;
  std::string message;
  bool operator==(const Failure&) const = default;
};

struct DocHelperResponse {
  std::uint32_t version = kProtocolVersion;
  std::string status = "ok";  // "ok" or "error"
  std::vector<std::string> warnings;
  Omissions omissions;
  bool needs_ocr = false;
  std::optional<Failure> error;
};

// Reads one request: an object with the eight members (any order, none
// unknown or repeated; kind and title may be absent), or an array of the
// eight values in declaration order. Errors carry the reader's position.
std::expected<DocHelperRequest, JsonReadError> parse_helper_request(std::string_view text);

// The request check that follows parsing: nothing when the request is
// acceptable, else the failure of `doc_helper_protocol_error`.
std::optional<Failure> check_helper_request(const DocHelperRequest& request);

// True when two absolute paths name the same path component by component:
// repeated slashes, trailing slashes and "." components do not count; ".."
// is compared as written.
bool same_path_components(std::string_view a, std::string_view b);

// The components of a path as that comparison sees them: no empty and no "."
// components; ".." kept as written.
std::vector<std::string_view> path_components(std::string_view path);

// "protocol" with "Invalid version, absolute paths or byte limits".
Failure doc_helper_protocol_error(const DocHelperRequest& request);

// The one constructor of the failures of a request's work:
// "Convert document '<input path>': <detail>", cut to at most 2048 bytes at
// a character boundary.
Failure doc_helper_failure(const DocHelperRequest& request, std::string_view code,
                           std::string_view detail);
Failure doc_helper_failure(const DocHelperRequest& request, std::string_view code,
                           const Error& detail);
// The detail is the system error's text of `error_number`.
Failure doc_helper_errno_failure(const DocHelperRequest& request, std::string_view code,
                                 int error_number);

// The system's text for an error number, as the helper's messages embed it.
std::string system_error_text(int error_number);

// A response with status "error", no warnings and no omissions.
DocHelperResponse failure_response(Failure failure);

// The compact response text: no white space, members in protocol order, no
// trailing newline.
std::string doc_helper_write_response_json(const DocHelperResponse& response);

// Appends the request's compact JSON to `out`: the eight members in
// declaration order, no white space, a null title when there is none. Text
// that is not valid UTF-8 cannot be written: the refusal's text is returned
// and `out` is left as it was.
std::expected<void, std::string> serialize_doc_helper_request(const DocHelperRequest& request, std::string& out);

// A helper's failure in a response: null (none), or an object of exactly
// "code" and "message", both strings. Shared by the helpers' responses.
std::expected<std::optional<Failure>, JsonReadError> read_helper_failure(const JsonValue& value);

// Reads one response strictly: "version", "status" ("ok" or "error"),
// "warnings" and "needs_ocr" are required; "omissions" (exactly "images" and
// "links") counts 0 and 0 when absent; "error" (null, or exactly "code" and
// "message") is none when absent. Unknown or repeated members are refused.
std::expected<DocHelperResponse, JsonReadError> parse_helper_response(std::string_view text);

}  // namespace quorvanta::core::dochelper
