// libFuzzer entry: the input's first byte picks the document kind; the rest is
// a protobuf message whose bytes fields become objects (field number =
// identifier, the first field of a number only; the number picks the type among the drawable and container
// types), split over two streams. The listing must hold every listed object
// of a stream once, sorted by stream.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "pages-codec/drawable/drawables.h"

namespace {

using namespace quorvanta::pages_codec;

void check(bool holds) {
  if (!holds) __builtin_trap();
}

constexpr std::uint32_t kTypes[] = {3004, 3005, 3006, 3007, 3008, 3009, 6000, 2011, 2014, 7,
                                    2001, 2003, 10010, 10015, 10143, 2, 5, 633};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto fields = iwa_parse_fields(input);
  if (!fields) return 0;
  IworkDocument document;
  document.kind = static_cast<DocumentKind>(data[0] % 3);
  std::set<std::uint32_t> used;
  for (const PbField& field : *fields) {
    const std::string* payload = pb_bytes(field.value);
    if (payload == nullptr || !used.insert(field.number).second) continue;
    IwaArchive archive;
    archive.identifier = field.number;
    archive.messages.push_back({{1}, {}, *payload, kTypes[field.number % 18]});
    document.streams[field.number % 2 == 0 ? "Index/Document.iwa" : "Index/Slide-1.iwa"].push_back(
        std::move(archive));
  }
  const auto records = iwork_list_drawables(document);
  std::set<std::pair<std::string, std::uint64_t>> seen;
  for (std::size_t i = 0; i < records.size(); ++i) {
    check(seen.emplace(records[i].stream, records[i].id).second);
    if (i > 0) check(records[i - 1].stream <= records[i].stream);
    (void)placement_text(records[i].placement);
  }
  return 0;
}
