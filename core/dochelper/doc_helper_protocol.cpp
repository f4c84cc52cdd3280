/*
 * Turns conversion requests and responses into compact JSON and back, and builds the failures that
 * responses carry. Reading runs in two stages: the text becomes a JSON tree, then typed readers
 * walk the tree and stop at the first error, which they pass up to the caller. Parsing settles
 * shape, types and integer ranges; whether a request's paths and sizes are acceptable is decided
 * by check_helper_request, which has to be called afterwards. Parsed results own their strings, so
 * the tree can go when a parser returns. No state is kept between calls.
 */
#include "core/dochelper/doc_helper_protocol.h"

#include <array>
#include <cstring>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "core/json/json_text.h"
#include "core/json/strict_object.h"

namespace quorvanta::core::dochelper {

namespace {

// The order is part of the protocol: the array form of a request has no names, and build_request
// picks its values by these positions (0 version, 1 kind, 2 title, 3 to 5 the strings, 6 and 7 the
// byte counts). Moving a name here means changing those indexes too.
constexpr std::array<std::string_view, 8> kMembers = {
    "version", "kind", "title", "input_path", "input_format", "output_path", "input_bytes", "output_bytes"};

std::expected<std::uint64_t, JsonReadError> read_unsigned(const JsonValue& value, std::uint64_t max,
                                                          std::string_view expected) {
  return json_unsigned_value(value, max, expected);
}

std::expected<std::string, JsonReadError> read_string(const JsonValue& value) { return json_string_value(value); }

std::expected<DocHelperKind, JsonReadError> kind_named(const JsonValue& value, std::string_view name) {
  if (name == "to_markdown") return DocHelperKind::ToMarkdown;
  if (name == "markdown_to_pages") return DocHelperKind::MarkdownToPages;
  if (name == "office_to_pdf") return DocHelperKind::OfficeToPdf;
  // In the object form the name is the member's key, not the value's own text. The error is
  // therefore built from a copy that carries the name as its text and keeps the other fields of
  // the value.
  JsonValue named = value;
  named.text = std::string(name);
  return std::unexpected(json_variant_error(named, {"to_markdown", "markdown_to_pages", "office_to_pdf"}));
}

// A kind is its name, or an object whose only member is the name with null.
std::expected<DocHelperKind, JsonReadError> read_kind(const JsonValue& value) {
  if (value.type == JsonValue::Type::String) return kind_named(value, value.text);
  // {"to_markdown":null} gives ToMarkdown. The name is judged before the member's value, so
  // {"bogus":1} is reported as an unknown variant, while {"to_markdown":1} is a type error. An
  // object with no member or with two falls through to the last error.
  if (value.type == JsonValue::Type::Object && value.members.size() == 1) {
    const JsonMember& member = value.members.front();
    auto kind = kind_named(value, member.key);
    if (!kind) return kind;
    if (member.value.type != JsonValue::Type::Null) return std::unexpected(json_type_error(member.value, "unit variant"));
    return kind;
  }
  return std::unexpected(json_type_error(value, "variant identifier"));
}

std::expected<std::optional<std::string>, JsonReadError> read_title(const JsonValue& value) {
  // A null title and an absent one both end as an empty optional; an empty string stays a present
  // title.
  if (value.type == JsonValue::Type::Null) return std::optional<std::string>{};
  auto text = read_string(value);
  if (!text) return std::unexpected(std::move(text).error());
  return std::optional<std::string>(std::move(*text));
}

// Fills `request` from the member values in declaration order; a null
// pointer is an absent member (only kind and title may be absent).
std::expected<DocHelperRequest, JsonReadError> build_request(const std::array<const JsonValue*, 8>& values) {
  DocHelperRequest request;
  // Positions 0 and 3 to 7 are dereferenced without a null test, so the caller must have filled
  // them. The u32 maximum passed here is what keeps the narrowing cast below from losing bits.
  auto version = read_unsigned(*values[0], std::numeric_limits<std::uint32_t>::max(), "u32");
  if (!version) return std::unexpected(std::move(version).error());
  request.version = static_cast<std::uint32_t>(*version);
  if (values[1] != nullptr) {
    auto kind = read_kind(*values[1]);
    if (!kind) return std::unexpected(std::move(kind).error());
    request.kind = *kind;
  }
  if (values[2] != nullptr) {
    auto title = read_title(*values[2]);
    if (!title) return std::unexpected(std::move(title).error());
    request.title = std::move(*title);
  }
  // The targets stand in the order of positions 3, 4 and 5, so index i here pairs with values[3 +
  // i].
  std::string* texts[] = {&request.input_path, &request.input_format, &request.output_path};
  for (std::size_t i = 0; i < 3; ++i) {
    auto text = read_string(*values[3 + i]);
    if (!text) return std::unexpected(std::move(text).error());
    *texts[i] = std::move(*text);
  }
  auto input_bytes = read_unsigned(*values[6], std::numeric_limits<std::uint64_t>::max(), "u64");
  if (!input_bytes) return std::unexpected(std::move(input_bytes).error());
  auto output_bytes = read_unsigned(*values[7], std::numeric_limits<std::uint64_t>::max(), "u64");
  if (!output_bytes) return std::unexpected(std::move(output_bytes).error());
  request.input_bytes = *input_bytes;
  request.output_bytes = *output_bytes;
  return request;
}

// The empty test must come first, because front() on an empty view is undefined. Only the leading
// slash counts; "/a/../b" is absolute too.
bool absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

}  // namespace

std::string_view doc_helper_kind_text(DocHelperKind kind) {
  switch (kind) {
    case DocHelperKind::ToMarkdown: return "to_markdown";
    case DocHelperKind::MarkdownToPages: return "markdown_to_pages";
    case DocHelperKind::OfficeToPdf: return "office_to_pdf";
  }
  // Reached only by a value outside the three enumerators, such as one made by a cast.
  return "to_markdown";
}

std::expected<DocHelperRequest, JsonReadError> parse_helper_request(std::string_view text) {
  auto tree = read_json_tree(text);
  if (!tree) return std::unexpected(std::move(tree).error());
  // Starts as all null, which is how an absent kind or title reaches build_request. The pointers
  // refer into the tree, which stays alive until this function returns.
  std::array<const JsonValue*, 8> values{};
  if (tree->type == JsonValue::Type::Array) {
    // The length is checked before the items are indexed. In this form nothing can be left out: a
    // request without a title needs null in third place, and a null kind is a type error.
    if (tree->items.size() != kMembers.size()) {
      return std::unexpected(JsonReadError{
          fmt::format("invalid length {}, expected struct Request with 8 elements", tree->items.size()),
          tree->position});
    }
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = &tree->items[i];
    return build_request(values);
  }
  auto object = StrictObject::open(*tree, {kMembers[0], kMembers[1], kMembers[2], kMembers[3], kMembers[4],
                                           kMembers[5], kMembers[6], kMembers[7]},
                                   "struct Request");
  if (!object) return std::unexpected(std::move(object).error());
  // Presence is settled for the whole object before a value is read. An object with a string as
  // version and no output_bytes is therefore reported for the missing member, not for the wrong
  // type.
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (kMembers[i] == "kind" || kMembers[i] == "title") {
      values[i] = object->find(kMembers[i]);
      continue;
    }
    auto found = object->require(kMembers[i]);
    if (!found) return std::unexpected(std::move(found).error());
    values[i] = *found;
  }
  return build_request(values);
}

// The views point into the storage of the path, so that text must outlive the list. "/a//./b/"
// gives "a" and "b"; "/" and the empty path both give an empty list.
std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    // Without a further slash, find returns npos, and the minimum turns that into the end of the
    // path. After a trailing slash, at equals the size; substr allows that and yields an empty
    // part, which is dropped, and the next step ends the loop.
    const std::size_t slash = std::min(path.find('/', at), path.size());
    const std::string_view part = path.substr(at, slash - at);
    if (!part.empty() && part != ".") parts.push_back(part);
    at = slash + 1;
  }
  return parts;
}

// Works on the text alone and does not ask the file system. "/a" and "a" compare equal, because
// the leading slash leaves no component, so callers establish first that both paths are absolute.
bool same_path_components(std::string_view a, std::string_view b) {
  return path_components(a) == path_components(b);
}

std::optional<Failure> check_helper_request(const DocHelperRequest& request) {
  // Both byte ranges include their ends: an input of 536870912 bytes passes, 0 and 536870913 do
  // not. The kind, title and input format play no part. One message covers all the conditions, so
  // it does not tell which one failed.
  const bool acceptable = request.version == kProtocolVersion && absolute(request.input_path) &&
                          absolute(request.output_path) &&
                          !same_path_components(request.input_path, request.output_path) &&
                          request.input_bytes >= 1 && request.input_bytes <= kMaxInputBytes &&
                          request.output_bytes >= 1 && request.output_bytes <= kMaxOutputBytes;
  if (acceptable) return std::nullopt;
  return doc_helper_protocol_error(request);
}

Failure doc_helper_protocol_error(const DocHelperRequest& request) {
  return doc_helper_failure(request, "protocol", "Invalid version, absolute paths or byte limits");
}

Failure doc_helper_failure(const DocHelperRequest& request, std::string_view code, std::string_view detail) {
  // The limit applies to the whole message, and the path comes before the detail. The opening
  // words and quote take 18 bytes, so a path of 2030 bytes or more leaves no room for the detail.
  const std::string text = fmt::format("Convert document '{}': {}", request.input_path, detail);
  return Failure{std::string(code), std::string(utf8_prefix_at_boundary(text, kMaxFailureMessageBytes))};
}

Failure doc_helper_failure(const DocHelperRequest& request, std::string_view code, const Error& detail) {
  return doc_helper_failure(request, code, error_text(detail));
}

// Takes the number as an argument instead of reading errno, so callers must save errno before
// another call can change it. On Linux, 2 gives "No such file or directory (os error 2)".
std::string system_error_text(int error_number) {
  return fmt::format("{} (os error {})", std::generic_category().message(error_number), error_number);
}

Failure doc_helper_errno_failure(const DocHelperRequest& request, std::string_view code, int error_number) {
  return doc_helper_failure(request, code, system_error_text(error_number));
}

DocHelperResponse failure_response(Failure failure) {
  DocHelperResponse response;
  response.status = "error";
  // Must run before the move below, which may leave the code empty. This ties the flag to the
  // "needsOcr" code, so callers do not set it themselves.
  response.needs_ocr = failure.code == "needsOcr";
  response.error = std::move(failure);
  return response;
}

// The "warnings" and "needs_ocr" members are written even when empty or false, because
// parse_helper_response requires them. Doubled braces in the format strings stand for single ones
// in the output, and fmt writes a bool as true or false, which is valid JSON.
std::string doc_helper_write_response_json(const DocHelperResponse& response) {
  std::string out = fmt::format("{{\"version\":{},\"status\":", response.version);
  append_json_string(out, response.status);
  out += ",\"warnings\":[";
  for (std::size_t i = 0; i < response.warnings.size(); ++i) {
    if (i != 0) out.push_back(',');
    append_json_string(out, response.warnings[i]);
  }
  out += fmt::format("],\"omissions\":{{\"images\":{},\"links\":{}}},\"needs_ocr\":{},\"error\":",
                     response.omissions.images, response.omissions.links, response.needs_ocr);
  if (!response.error) {
    out += "null}";
    return out;
  }
  out += "{\"code\":";
  append_json_string(out, response.error->code);
  out += ",\"message\":";
  append_json_string(out, response.error->message);
  // Closes the error object and then the response; the null branch above closes only the response.
  out += "}}";
  return out;
}

std::expected<void, std::string> serialize_doc_helper_request(const DocHelperRequest& request, std::string& out) {
  // All text is checked before the first append, which is what leaves `out` untouched on a
  // refusal. A check placed between the appends would leave half a request behind.
  if (!is_valid_utf8(request.input_path) || !is_valid_utf8(request.output_path)) {
    return std::unexpected(std::string("path contains invalid UTF-8 characters"));
  }
  if (!is_valid_utf8(request.input_format) || (request.title && !is_valid_utf8(*request.title))) {
    return std::unexpected(std::string("text contains invalid UTF-8 characters"));
  }
  // The kind goes in without escaping because doc_helper_kind_text returns one of three fixed
  // words; the free text below goes through append_json_string.
  out += fmt::format("{{\"version\":{},\"kind\":\"{}\",\"title\":", request.version,
                     doc_helper_kind_text(request.kind));
  if (request.title) {
    append_json_string(out, *request.title);
  } else {
    out += "null";
  }
  out += ",\"input_path\":";
  append_json_string(out, request.input_path);
  out += ",\"input_format\":";
  append_json_string(out, request.input_format);
  out += ",\"output_path\":";
  append_json_string(out, request.output_path);
  out += fmt::format(",\"input_bytes\":{},\"output_bytes\":{}}}", request.input_bytes, request.output_bytes);
  return {};
}

namespace {

std::expected<Omissions, JsonReadError> read_omissions(const JsonValue& value) {
  auto object = StrictObject::open(value, {"images", "links"}, "struct Omissions");
  if (!object) return std::unexpected(std::move(object).error());
  Omissions omissions;
  // Both arrays are walked with one index, so their orders must match. Once the object is present,
  // both counts are required; the default of 0 applies only when the whole object is absent.
  std::uint64_t* counts[] = {&omissions.images, &omissions.links};
  const std::string_view names[] = {"images", "links"};
  for (std::size_t i = 0; i < 2; ++i) {
    auto member = object->require(names[i]);
    if (!member) return std::unexpected(std::move(member).error());
    auto count = read_unsigned(**member, std::numeric_limits<std::uint64_t>::max(), "u64");
    if (!count) return std::unexpected(std::move(count).error());
    *counts[i] = *count;
  }
  return omissions;
}

}  // namespace

// The two layers answer different questions: the expected says whether the value could be read,
// the optional inside it whether there is a failure.
std::expected<std::optional<Failure>, JsonReadError> read_helper_failure(const JsonValue& value) {
  if (value.type == JsonValue::Type::Null) return std::optional<Failure>{};
  auto object = StrictObject::open(value, {"code", "message"}, "struct HelperError");
  if (!object) return std::unexpected(std::move(object).error());
  Failure failure;
  std::string* texts[] = {&failure.code, &failure.message};
  const std::string_view names[] = {"code", "message"};
  for (std::size_t i = 0; i < 2; ++i) {
    auto member = object->require(names[i]);
    if (!member) return std::unexpected(std::move(member).error());
    auto text = read_string(**member);
    if (!text) return std::unexpected(std::move(text).error());
    *texts[i] = std::move(*text);
  }
  return std::optional<Failure>(std::move(failure));
}

std::expected<DocHelperResponse, JsonReadError> parse_helper_response(std::string_view text) {
  auto tree = read_json_tree(text);
  if (!tree) return std::unexpected(std::move(tree).error());
  auto object = StrictObject::open(*tree, {"version", "status", "warnings", "omissions", "needs_ocr", "error"},
                                   "struct Response");
  if (!object) return std::unexpected(std::move(object).error());
  DocHelperResponse response;

  // The number is only checked to fit 32 bits, not compared with kProtocolVersion, so a response
  // with another version still parses and the caller sees its number.
  auto version = object->require("version");
  if (!version) return std::unexpected(std::move(version).error());
  auto number = read_unsigned(**version, std::numeric_limits<std::uint32_t>::max(), "u32");
  if (!number) return std::unexpected(std::move(number).error());
  response.version = static_cast<std::uint32_t>(*number);

  auto status = object->require("status");
  if (!status) return std::unexpected(std::move(status).error());
  auto status_text = read_string(**status);
  if (!status_text) return std::unexpected(std::move(status_text).error());
  // The match is exact, so "OK" is refused. The status is not compared with the "error" member:
  // "error" with a null error is returned as read.
  if (*status_text != "ok" && *status_text != "error") {
    return std::unexpected(json_variant_error(**status, {"ok", "error"}));
  }
  response.status = std::move(*status_text);

  auto warnings = object->require("warnings");
  if (!warnings) return std::unexpected(std::move(warnings).error());
  if ((*warnings)->type != JsonValue::Type::Array) return std::unexpected(json_type_error(**warnings, "a sequence"));
  for (const JsonValue& item : (*warnings)->items) {
    auto warning = read_string(item);
    if (!warning) return std::unexpected(std::move(warning).error());
    response.warnings.push_back(std::move(*warning));
  }

  // find yields null for an absent member, which leaves the zero counts of a new response in
  // place.
  if (const JsonValue* omissions = object->find("omissions")) {
    auto counts = read_omissions(*omissions);
    if (!counts) return std::unexpected(std::move(counts).error());
    response.omissions = *counts;
  }

  auto needs_ocr = object->require("needs_ocr");
  if (!needs_ocr) return std::unexpected(std::move(needs_ocr).error());
  // No conversion takes place: 1 and "true" are refused.
  if ((*needs_ocr)->type != JsonValue::Type::Bool) return std::unexpected(json_type_error(**needs_ocr, "a boolean"));
  response.needs_ocr = (*needs_ocr)->boolean;

  if (const JsonValue* error = object->find("error")) {
    auto failure = read_helper_failure(*error);
    if (!failure) return std::unexpected(std::move(failure).error());
    response.error = std::move(*failure);
  }
  return response;
}

}  // namespace quorvanta::core::dochelper
