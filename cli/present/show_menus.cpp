// menus.
#include <algorithm>

#include <fmt/format.h>

#include "cli/present/cli_intake.h"
#include "cli/present/cli_words.h"
#include "cli/present/display_text.h"
#include "cli/present/intake_json.h"
#include "cli/present/json_writer.h"
#include "cli/present/listings.h"
#include "cli/present/operation_json.h"
#include "core/ranking/rank_actions.h"

namespace quorvanta::cli {
namespace {

constexpr std::string_view kNoAvailableEngine =
    "No operations in this menu have an available engine on this platform.";

// The title and the reason are views, so the text behind them must outlive the menu; the offers
// are owned.
struct Menu {
  std::string_view title;
  std::vector<core::Offer> items;  // available first, ranking order kept within each group
  std::optional<std::string_view> empty_reason;
};

core::Availability offer_availability(const core::Offer& offer) {
  return offer.unavailable ? core::Availability::unavailable(*offer.unavailable)
                           : core::Availability::available();
}

Menu make_menu(std::string_view title, std::vector<core::Offer> items,
               std::optional<std::string_view> empty_reason) {
  // A stable partition keeps the ranking inside both groups: a (unavailable), b (available), c
  // (unavailable), d (available) becomes b, d, a, c. A plain partition could shuffle them.
  std::ranges::stable_partition(items, [](const core::Offer& offer) { return offer.available(); });
  return Menu{title, std::move(items), empty_reason};
}

// False for an empty menu as well, so callers that need to tell "no offers" from "none available"
// must also look at empty_reason.
bool any_available(const Menu& menu) {
  return std::ranges::any_of(menu.items, [](const core::Offer& offer) { return offer.available(); });
}

// Prefers the target extension, then the representative's id. With neither, the label is empty and
// the printed line starts with the tab.
std::string_view offer_label(const core::Offer& offer) {
  if (!offer.target_extension.empty()) return offer.target_extension;
  return offer.representative != nullptr ? offer.representative->id : std::string_view{};
}

// Builds all lines before printing and stops at the first print that fails, returning that
// failure.
CliResult<void> print_menu(const Menu& menu, CliConsole& console) {
  std::vector<std::string> lines;
  lines.push_back(fmt::format("{}:", menu.title));
  if (menu.empty_reason) lines.push_back(fmt::format("  {}", *menu.empty_reason));
  for (const core::Offer& offer : menu.items) {
    const core::Availability availability = offer_availability(offer);
    std::string status(availability_word(availability));
    if (const auto reason = availability_reason_word(availability)) {
      status += ": ";
      status += *reason;
    }
    lines.push_back(fmt::format("  {}\t{}", offer_label(offer), status));
  }
  // Added only when the menu gave no reason of its own, so at most one explanation appears. Two
  // unavailable offers print the title, two lines and then this sentence; an empty menu with a
  // reason prints just the title and that reason.
  if (!any_available(menu) && !menu.empty_reason) {
    lines.push_back(fmt::format("  {}", kNoAvailableEngine));
  }
  for (const std::string& line : lines) {
    if (auto printed = print_line(console, line); !printed) return printed;
  }
  return {};
}

JsonValue menu_json(const Menu& menu, const core::EngineRegistry& registry) {
  JsonValue object = JsonValue::object();
  // Unlike the text form, this does not depend on empty_reason: a menu with no offers can carry
  // both reasons at once.
  object.set("available_empty_reason",
             any_available(menu) ? JsonValue(nullptr) : JsonValue(kNoAvailableEngine));
  object.set("empty_reason", menu.empty_reason ? JsonValue(*menu.empty_reason) : JsonValue(nullptr));
  JsonValue items = JsonValue::array();
  for (const core::Offer& offer : menu.items) {
    // operation_json needs a record to describe, so an offer without a representative is left out
    // here, though the text form still lists it.
    if (offer.representative == nullptr) continue;
    JsonValue item = operation_json(*offer.representative, offer_availability(offer), registry);
    JsonValue ids = JsonValue::array();
    for (const core::OperationRecord* record : offer.records) ids.push(record->id);
    item.set("operation_ids", std::move(ids));
    item.set("target", offer.target_extension.empty() ? JsonValue(nullptr)
                                                      : JsonValue(offer.target_extension));
    items.push(std::move(item));
  }
  object.set("items", std::move(items));
  return object;
}

}  // namespace

CliResult<void> show_menus(std::span<const std::filesystem::path> inputs, bool json,
                           const core::EngineRegistry& registry, CliConsole& console) {
  // Wraps the ready registry in a callback that ignores the offered operations. The written return
  // type is needed: deduction would drop the reference and return the registry by value.
  return show_menus(
      inputs, json,
      [&registry](std::span<const core::OperationRecord* const>) -> const core::EngineRegistry& { return registry; },
      console);
}

CliResult<void> show_menus(std::span<const std::filesystem::path> inputs, bool json,
                           const RegistryFor& registry_for, CliConsole& console) {
  core::PinnedInputs pinned = new_cli_inputs();
  std::vector<core::IntakeRecord> records;
  for (const auto& path : inputs) {
    auto record = intake_cli_input(pinned, path, true);
    // The first input that cannot be taken in ends the command before any menu is printed.
    if (!record) return cli_fail(std::move(record).error());
    records.push_back(std::move(*record));
  }
  // Which operations are offered does not depend on the registry, only their
  // availability does: rank once to learn the offers, then again with the
  // registry made ready for them.
  std::vector<const core::OperationRecord*> offered;
  {
    // The empty list asks for a registry before any offer is known. Only record pointers leave
    // this block; the first ranking is gone before the registry is requested again.
    const core::RankedActions first = core::selection_entries(records, registry_for({}));
    for (const auto* list : {&first.conversions, &first.tools, &first.actions}) {
      for (const core::Offer& offer : *list) {
        offered.insert(offered.end(), offer.records.begin(), offer.records.end());
        // A representative that is also among the offer's records is added twice, so registry_for
        // must accept repeated operations.
        if (offer.representative != nullptr) offered.push_back(offer.representative);
      }
    }
  }
  const core::EngineRegistry& registry = registry_for(offered);
  core::RankedActions ranked = core::selection_entries(records, registry);
  // The order is fixed: the JSON branch picks the menus by index, and the text branch prints them
  // in this sequence.
  const std::array<Menu, 3> menus = {
      make_menu("convert", std::move(ranked.conversions), ranked.conversions_empty_reason),
      make_menu("tools", std::move(ranked.tools), ranked.tools_empty_reason),
      make_menu("actions", std::move(ranked.actions), ranked.actions_empty_reason),
  };
  // The JSON form is one document that also lists the inputs taken in; the text form prints the
  // menus alone.
  if (json) {
    JsonValue document = JsonValue::object();
    document.set("convert", menu_json(menus[0], registry));
    document.set("tools", menu_json(menus[1], registry));
    document.set("actions", menu_json(menus[2], registry));
    JsonValue taken = JsonValue::array();
    for (const core::IntakeRecord& record : records) taken.push(intake_record_json(record));
    document.set("inputs", std::move(taken));
    return print_json(document, console);
  }
  for (const Menu& menu : menus) {
    if (auto printed = print_menu(menu, console); !printed) return printed;
  }
  return {};
}

}  // namespace quorvanta::cli
