/*
 * Implements the tagged value that carries one request parameter, along with kind names and map
 * lookup. Each factory stores a kind together with one payload type, and the matching accessor
 * asks for the same pair, so both sides must change together. The tag is needed besides the
 * variant because Choice and Text both hold a std::string. Small payloads are returned as copies;
 * strings, paths and vectors come back as pointers into the value and must not outlive it.
 */
#include "core/params/param_spec.h"

#include <cstdlib>

namespace quorvanta::core {

namespace {

// Indexed by the enum's number, so the order must follow ParamKind: PageList = 7 is the eighth
// entry. A missing entry would still compile and leave an empty name at the end.
constexpr std::array<std::string_view, kParamKindCount> kKindNames = {
    "Int",      "Float", "Bool",    "Choice",  "Color", "TimeRange", "Rect",
    "PageList", "Order", "Regions", "FileRef", "Text",  "TimeList",
};

}  // namespace

std::string_view param_kind_name(ParamKind kind) {
  // at() throws std::out_of_range for a number of 13 or more, which a cast could produce.
  return kKindNames.at(static_cast<std::size_t>(kind));
}

// Must not return: the constructor's loop would carry on and write past the 16 slots of items_.
void ChoiceList::too_many_choices() {
  // Reached only when a list is built at run time; constant evaluation stops
  // at the call instead.
  std::abort();
}

// The argument's static type selects the variant alternative, so each factory passes exactly the
// type its accessor looks for.
ParamValue ParamValue::of_int(std::int64_t value) { return {ParamKind::Int, value}; }
ParamValue ParamValue::of_float(double value) { return {ParamKind::Float, value}; }
ParamValue ParamValue::of_bool(bool value) { return {ParamKind::Bool, value}; }
ParamValue ParamValue::of_choice(std::string text) { return {ParamKind::Choice, std::move(text)}; }
ParamValue ParamValue::of_color(ParamColor color) { return {ParamKind::Color, color}; }
ParamValue ParamValue::of_time_range(ParamTimeRange range) { return {ParamKind::TimeRange, range}; }
ParamValue ParamValue::of_rect(ParamRect rect) { return {ParamKind::Rect, rect}; }
ParamValue ParamValue::of_page_list(std::vector<std::uint32_t> pages) {
  return {ParamKind::PageList, std::move(pages)};
}
ParamValue ParamValue::of_order(std::vector<std::uint64_t> order) {
  return {ParamKind::Order, std::move(order)};
}
ParamValue ParamValue::of_regions(std::vector<RedactRegion> regions) {
  return {ParamKind::Regions, std::move(regions)};
}
ParamValue ParamValue::of_file_ref(std::filesystem::path path) {
  return {ParamKind::FileRef, std::move(path)};
}
ParamValue ParamValue::of_text(std::string text) { return {ParamKind::Text, std::move(text)}; }
ParamValue ParamValue::of_time_list(std::vector<double> times) {
  return {ParamKind::TimeList, std::move(times)};
}

std::optional<std::int64_t> ParamValue::as_int() const {
  // An empty result means another kind, not a missing number; a Float value is not converted here.
  if (const auto* v = payload_if<std::int64_t>(ParamKind::Int)) return *v;
  return std::nullopt;
}
std::optional<double> ParamValue::as_float() const {
  if (const auto* v = payload_if<double>(ParamKind::Float)) return *v;
  return std::nullopt;
}
std::optional<bool> ParamValue::as_bool() const {
  // of_bool(false) gives an optional that holds false. Testing the optional itself therefore tests
  // the kind, not the flag.
  if (const auto* v = payload_if<bool>(ParamKind::Bool)) return *v;
  return std::nullopt;
}
const std::string* ParamValue::as_choice() const {
  return payload_if<std::string>(ParamKind::Choice);
}
const std::string* ParamValue::as_text() const { return payload_if<std::string>(ParamKind::Text); }
const std::string* ParamValue::as_any_text() const {
  // A value of any other kind falls through to as_text() and gives null.
  return kind_ == ParamKind::Choice ? as_choice() : as_text();
}
std::optional<ParamColor> ParamValue::as_color() const {
  if (const auto* v = payload_if<ParamColor>(ParamKind::Color)) return *v;
  return std::nullopt;
}
std::optional<ParamTimeRange> ParamValue::as_time_range() const {
  if (const auto* v = payload_if<ParamTimeRange>(ParamKind::TimeRange)) return *v;
  return std::nullopt;
}
std::optional<ParamRect> ParamValue::as_rect() const {
  if (const auto* v = payload_if<ParamRect>(ParamKind::Rect)) return *v;
  return std::nullopt;
}
const std::vector<std::uint32_t>* ParamValue::as_page_list() const {
  return payload_if<std::vector<std::uint32_t>>(ParamKind::PageList);
}
const std::vector<std::uint64_t>* ParamValue::as_order() const {
  return payload_if<std::vector<std::uint64_t>>(ParamKind::Order);
}
const std::vector<RedactRegion>* ParamValue::as_regions() const {
  return payload_if<std::vector<RedactRegion>>(ParamKind::Regions);
}
const std::filesystem::path* ParamValue::as_file_ref() const {
  return payload_if<std::filesystem::path>(ParamKind::FileRef);
}
const std::vector<double>* ParamValue::as_time_list() const {
  return payload_if<std::vector<double>>(ParamKind::TimeList);
}

const ParamValue* params_lookup(const ParamMap& params, std::string_view key) {
  // The map's transparent comparator lets find() take the string_view without building a
  // std::string. The returned pointer survives later insertions, but not the removal of its entry
  // or the end of the map.
  auto it = params.find(key);
  return it == params.end() ? nullptr : &it->second;
}

}  // namespace quorvanta::core
