/*
 * Reads, checks and writes the JSON messages of the SVG helper: a request with two paths, limits
 * and drawing settings, and a response with a size, warnings and an optional failure. Reading
 * settles the JSON shape and the integer widths; svg_helper_check_request then judges the values,
 * so a request that was read is not yet one to act on. The order of kKeys ties the request reader
 * together, because build finds each member by its position. Reading stops at the first error and
 * returns it.
 */
#include "engines/vector/helper/protocol/svg_helper_protocol.h"

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "core/json/json_text.h"
#include "core/json/strict_object.h"

namespace quorvanta::vector::helper {

namespace {

using core::JsonReadError;
using core::JsonValue;

// This order is also the order of the array form and of the indexes in build; a key moved here has
// to move there too.
constexpr std::array<std::string_view, 9> kKeys = {"version",   "input_path", "output_path", "input_bytes", "max_pixels",
                                                   "max_dimension", "max_alloc", "scale",       "white"};

// T is deduced from both arguments, so the target must have exactly the type that was read. That
// is why build reads the 32-bit members into 64-bit locals first.
template <class T>
std::expected<void, JsonReadError> assign(std::expected<T, JsonReadError> value, T& into) {
  if (!value) return std::unexpected(std::move(value).error());
  into = std::move(*value);
  return {};
}

std::expected<SvgHelperRequest, JsonReadError> build(const std::array<const JsonValue*, 9>& v) {
  SvgHelperRequest r;
  constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();
  constexpr std::uint64_t kU64 = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t version = 0;
  std::uint64_t dimension = 0;
  std::expected<void, JsonReadError> step;
  // Each line assigns to `step` and tests it at once, so the first bad member in key order is the
  // one reported.
  if (!(step = assign(core::json_unsigned_value(*v[0], kU32, "u32"), version))) return std::unexpected(step.error());
  if (!(step = assign(core::json_string_value(*v[1]), r.input_path))) return std::unexpected(step.error());
  if (!(step = assign(core::json_string_value(*v[2]), r.output_path))) return std::unexpected(step.error());
  if (!(step = assign(core::json_unsigned_value(*v[3], kU64, "u64"), r.input_bytes))) return std::unexpected(step.error());
  if (!(step = assign(core::json_unsigned_value(*v[4], kU64, "u64"), r.max_pixels))) return std::unexpected(step.error());
  if (!(step = assign(core::json_unsigned_value(*v[5], kU32, "u32"), dimension))) return std::unexpected(step.error());
  if (!(step = assign(core::json_unsigned_value(*v[6], kU64, "u64"), r.max_alloc))) return std::unexpected(step.error());
  if (!(step = assign(core::json_float_value(*v[7], "f64"), r.scale))) return std::unexpected(step.error());
  if (!(step = assign(core::json_bool_value(*v[8]), r.white))) return std::unexpected(step.error());
  // Narrowing loses nothing, since both values were read with 4294967295 as their upper limit.
  r.version = static_cast<std::uint32_t>(version);
  r.max_dimension = static_cast<std::uint32_t>(dimension);
  return r;
}

bool absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// The parent folder's components; nothing for a path without a parent.
std::optional<std::vector<std::string_view>> parent_of(std::string_view path) {
  std::vector<std::string_view> parts = core::dochelper::path_components(path);
  if (parts.empty()) return std::nullopt;
  parts.pop_back();
  return parts;
}

bool output_free(const std::string& path) {
  // lstat looks at the link itself, so a symbolic link whose target does not exist still counts as
  // an occupied output path.
  struct stat info{};
  return ::lstat(path.c_str(), &info) != 0;
}

}  // namespace

std::expected<SvgHelperRequest, JsonReadError> read_svg_request(std::string_view text) {
  auto tree = core::read_json_tree(text);
  if (!tree) return std::unexpected(std::move(tree).error());
  // Pointers into `tree`, which therefore has to live until build has copied the values out.
  std::array<const JsonValue*, 9> values{};
  // Two shapes are accepted: an array with the nine values in key order, or an object with named
  // members. An array of 8 or 10 items is refused before any item is looked at.
  if (tree->type == JsonValue::Type::Array) {
    if (tree->items.size() != kKeys.size()) {
      return std::unexpected(JsonReadError{
          fmt::format("invalid length {}, expected struct Request with 9 elements", tree->items.size()), tree->position});
    }
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = &tree->items[i];
    return build(values);
  }
  auto object = core::StrictObject::open(*tree,
                                         {kKeys[0], kKeys[1], kKeys[2], kKeys[3], kKeys[4], kKeys[5], kKeys[6],
                                          kKeys[7], kKeys[8]},
                                         "struct Request");
  if (!object) return std::unexpected(std::move(object).error());
  // Looked up in key order, so with several members missing the earliest in kKeys is reported,
  // whatever order the text uses.
  for (std::size_t i = 0; i < values.size(); ++i) {
    auto found = object->require(kKeys[i]);
    if (!found) return std::unexpected(std::move(found).error());
    values[i] = *found;
  }
  return build(values);
}

bool same_svg_path(std::string_view a, std::string_view b) { return core::dochelper::same_path_components(a, b); }

std::optional<Failure> svg_helper_check_request(const SvgHelperRequest& r) {
  const auto in_range = [](auto value, auto low, auto high) { return value >= low && value <= high; };
  // The tests run left to right and stop at the first failure, so the file system is asked only
  // after the path tests pass. Paths are compared as text and by components, and both files must
  // share one parent: /w/in.svg with /w/out.png passes that test, with /x/out.png it does not. The
  // ranges include both ends, so a limit of 0 is refused. isfinite keeps out NaN and infinities
  // before the scale is compared.
  const bool acceptable =
      r.version == kSvgHelperVersion && absolute(r.input_path) && absolute(r.output_path) &&
      r.input_path != r.output_path && !same_svg_path(r.input_path, r.output_path) &&
      parent_of(r.input_path) == parent_of(r.output_path) && output_free(r.output_path) &&
      in_range(r.input_bytes, std::uint64_t{1}, kSvgHelperMaxInputBytes) &&
      in_range(r.max_pixels, std::uint64_t{1}, kSvgHelperMaxPixels) &&
      in_range(r.max_dimension, std::uint32_t{1}, kSvgHelperMaxDimension) &&
      in_range(r.max_alloc, std::uint64_t{1}, kSvgHelperMaxAlloc) && std::isfinite(r.scale) &&
      in_range(r.scale, kSvgHelperMinScale, kSvgHelperMaxScale);
  if (acceptable) return std::nullopt;
  // One text serves every refused value; the caller does not learn which test failed.
  return Failure{"protocol", std::string(kSvgInvalidRequestText)};
}

Failure svg_helper_failure(std::string_view code, std::string_view message) {
  // The cut falls on a character boundary, so a long message may end a few bytes short of the
  // limit but never inside a multi-byte character.
  return Failure{std::string(code), std::string(core::utf8_prefix_at_boundary(message, kSvgHelperMaxMessageBytes))};
}

// Width, height and warnings keep the defaults of SvgHelperResponse.
SvgHelperResponse svg_failure_response(Failure failure) {
  SvgHelperResponse response;
  response.error = std::move(failure);
  return response;
}

std::string write_svg_helper_response(const SvgHelperResponse& response) {
  // Doubled braces are fmt's escape for a single one. A response of 640 by 480 without warnings or
  // failure continues as "width":640,"height":480,"warnings":[],"error":null.
  std::string out = fmt::format("{{\"version\":{},\"width\":{},\"height\":{},\"warnings\":[", response.version,
                                response.width, response.height);
  for (std::size_t i = 0; i < response.warnings.size(); ++i) {
    if (i != 0) out.push_back(',');
    // Warnings and failure texts are made valid UTF-8 first, so odd bytes in them cannot spoil the
    // JSON.
    core::append_json_string(out, core::utf8_lossy(response.warnings[i]));
  }
  out += "],\"error\":";
  if (!response.error) {
    out += "null}";
    return out;
  }
  out += "{\"code\":";
  core::append_json_string(out, core::utf8_lossy(response.error->code));
  out += ",\"message\":";
  core::append_json_string(out, core::utf8_lossy(response.error->message));
  // Appended without fmt, so these are two real braces: one closes the error object, the other the
  // response.
  out += "}}";
  return out;
}

std::expected<void, std::string> write_svg_helper_request(const SvgHelperRequest& r, std::string& out) {
  // Paths are refused, not repaired as the response texts are, because a replaced byte would name
  // a different file. The check comes before the first append, so `out` is unchanged on failure.
  if (!core::is_valid_utf8(r.input_path) || !core::is_valid_utf8(r.output_path)) {
    return std::unexpected(std::string("path contains invalid UTF-8 characters"));
  }
  out += fmt::format("{{\"version\":{},\"input_path\":", r.version);
  core::append_json_string(out, r.input_path);
  out += ",\"output_path\":";
  core::append_json_string(out, r.output_path);
  out += fmt::format(",\"input_bytes\":{},\"max_pixels\":{},\"max_dimension\":{},\"max_alloc\":{},\"scale\":{},\"white\":{}}}",
                     r.input_bytes, r.max_pixels, r.max_dimension, r.max_alloc, r.scale, r.white);
  return {};
}

std::expected<SvgHelperResponse, JsonReadError> read_svg_helper_response(std::string_view text) {
  auto tree = core::read_json_tree(text);
  if (!tree) return std::unexpected(std::move(tree).error());
  // Unlike the request, a response is read in its object form only.
  auto object = core::StrictObject::open(*tree, {"version", "width", "height", "warnings", "error"}, "struct Response");
  if (!object) return std::unexpected(std::move(object).error());
  SvgHelperResponse response;
  constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();
  // Runs parallel to `names`: entry i receives the member called names[i], so both lists must keep
  // the same order.
  std::uint32_t* numbers[] = {&response.version, &response.width, &response.height};
  const std::string_view names[] = {"version", "width", "height"};
  for (std::size_t i = 0; i < 3; ++i) {
    auto member = object->require(names[i]);
    if (!member) return std::unexpected(std::move(member).error());
    auto value = core::json_unsigned_value(**member, kU32, "u32");
    if (!value) return std::unexpected(std::move(value).error());
    *numbers[i] = static_cast<std::uint32_t>(*value);
  }
  auto warnings = object->require("warnings");
  if (!warnings) return std::unexpected(std::move(warnings).error());
  if ((*warnings)->type != JsonValue::Type::Array) return std::unexpected(core::json_type_error(**warnings, "a sequence"));
  for (const JsonValue& item : (*warnings)->items) {
    auto warning = core::json_string_value(item);
    if (!warning) return std::unexpected(std::move(warning).error());
    response.warnings.push_back(std::move(*warning));
  }
  // Looked up with find, not require, so this is the one member that may be absent; the response
  // then carries no failure.
  if (const JsonValue* error = object->find("error")) {
    auto failure = core::dochelper::read_helper_failure(*error);
    if (!failure) return std::unexpected(std::move(failure).error());
    response.error = std::move(*failure);
  }
  return response;
}

}  // namespace quorvanta::vector::helper
