// libFuzzer entry: every JSON reader of user input must answer or refuse,
// never crash, throw, read out of bounds or recurse without bound, whatever
// the bytes. The first byte picks the reader; the rest is the document.
// Where a writer exists for what was read, its text must read back the same.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cli/command/param_json.h"
#include "core/json/json_tree.h"
#include "core/params/metadata_json.h"
#include "desktop/persist/settings_record.h"

namespace {

using namespace quorvanta;

// The kinds of the structured --param values.
constexpr core::ParamKind kParamKinds[] = {core::ParamKind::TimeRange, core::ParamKind::Rect,
                                           core::ParamKind::PageList,  core::ParamKind::Order,
                                           core::ParamKind::Regions,   core::ParamKind::TimeList};
constexpr std::size_t kReaders = 4 + std::size(kParamKinds);

// settings.json as the desktop loads it: tolerant field by field, and the
// record it gives must be writable again.
void read_settings(std::string_view text) {
  const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return;
  const desktop::persist::SettingsRecord record = desktop::persist::read_settings_fields(root);
  (void)desktop::persist::settings_file_text(record);
}

void read_metadata_set(std::string_view text) {
  auto members = core::read_metadata_set_json(text);
  if (!members) return;
  std::map<std::string, std::string> set(members->begin(), members->end());
  if (set.size() != members->size()) return;  // repeated names: the edit checks refuse them
  auto written = core::write_metadata_set_json(set);
  if (!written) return;  // texts the writer refuses (invalid UTF-8)
  auto again = core::read_metadata_set_json(*written);
  if (!again || std::map<std::string, std::string>(again->begin(), again->end()) != set) __builtin_trap();
}

void read_metadata_remove(std::string_view text) {
  auto names = core::read_metadata_remove_json(text);
  if (!names) return;
  const std::set<std::string> unique(names->begin(), names->end());
  auto written = core::write_metadata_remove_json(unique);
  if (!written) return;
  auto again = core::read_metadata_remove_json(*written);
  if (!again || std::set<std::string>(again->begin(), again->end()) != unique) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t reader = data[0] % kReaders;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (reader) {
    case 0: read_settings(text); break;
    case 1: (void)core::read_json_tree(text); break;
    case 2: read_metadata_set(text); break;
    case 3: read_metadata_remove(text); break;
    default: (void)cli::read_structured_param(kParamKinds[reader - 4], text); break;
  }
  return 0;
}
