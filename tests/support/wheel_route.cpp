/*
 * Turns an operation's name into the points a test pointer has to visit on the wheel. The modifier
 * and settings give a wheel kind, wheel_session_for builds that wheel's rings for the dragged
 * files, and wheel_route walks the rings page by page, collecting More slots until it meets the
 * operation. Nothing is kept between calls: the session carries the state, so it has to be built
 * before a route is asked of it. Failures come back as text that a test can print.
 */
#include "tests/support/wheel_route.h"

#include <cmath>
#include <variant>

namespace quorvanta::testing {
namespace {

namespace wheel = desktop::wheel;

// Gives the index of the first slot that matches, so of two matching slots on one page the lower
// index wins.
std::optional<std::size_t> slot_of(const wheel::WheelRing& ring,
                                   const std::function<bool(const wheel::WheelSlot&)>& match) {
  for (std::size_t i = 0; i < ring.slots.size(); ++i) {
    if (match(ring.slots[i])) return i;
  }
  return std::nullopt;
}

// Lists offers alone, for the error text of wheel_route: recipe and More slots are passed over, so
// a wheel holding nothing else reads as "nothing".
std::string offered_ids(const wheel::WheelSession& session) {
  std::string ids;
  for (const wheel::WheelRing& ring : session.rings) {
    for (const wheel::WheelSlot& slot : ring.slots) {
      const auto* offer = std::get_if<core::Offer>(&slot);
      if (offer == nullptr || offer->representative == nullptr) continue;
      if (!ids.empty()) ids += ", ";
      ids += offer->representative->id;
    }
  }
  return ids.empty() ? "nothing" : ids;
}

}  // namespace

std::string_view modifier_name(Modifier modifier) {
  switch (modifier) {
    case Modifier::Shift: return "Shift";
    case Modifier::Ctrl: return "Ctrl";
    case Modifier::Alt: return "Alt";
  }
  return "";
}

wheel::WheelKind wheel_for_modifier(const desktop::persist::SettingsRecord& settings,
                                    Modifier modifier) {
  if (!settings.show_wheels) return wheel::WheelKind::None;
  // Shift, Ctrl and Alt choose the rings the settings call shift, command
  // and control.
  const std::optional<core::WheelRing>& ring = modifier == Modifier::Shift  ? settings.keys.shift
                                               : modifier == Modifier::Ctrl ? settings.keys.command
                                                                            : settings.keys.control;
  // The cast carries the number over unchanged, so both enums must give the same ring the same
  // value; reordering one of them would open the wrong wheel.
  return ring ? static_cast<wheel::WheelKind>(*ring) : wheel::WheelKind::None;
}

wheel::WheelSession wheel_session_for(const desktop::persist::SettingsRecord& settings,
                                      const core::EngineRegistry& engines,
                                      const std::vector<std::filesystem::path>& files,
                                      wheel::WheelKind kind) {
  wheel::WheelSession session;
  wheel::wheel_set_learned_order(session, settings.learned_order, settings.most_used_first, 0);
  wheel::wheel_set_starred_recipes(session, settings.recipe_stars);
  std::vector<wheel::DraggedItem> items;
  for (const auto& file : files) {
    // The error code keeps is_directory from throwing: a path that does not exist goes in as an
    // item that is not a directory.
    std::error_code ec;
    items.push_back({file, std::filesystem::is_directory(file, ec)});
  }
  wheel::wheel_begin_session(session, 1, items);
  wheel::wheel_shown(session, 1, 1, kind, engines);
  return session;
}

wheel::WheelPoint slot_centre(const wheel::WheelLayout& layout, std::size_t slot) {
  const double radius = (wheel::kInnerRadius + wheel::kOuterRadius) / 2.0;
  // An angle of 0 gives a point straight along x from the middle: x is kCentre + radius and y is
  // kCentre.
  const double a = wheel::slot_angle(slot, layout.slot_count, layout.rotation);
  return {wheel::kCentre + radius * std::cos(a), wheel::kCentre + radius * std::sin(a)};
}

std::expected<WheelRoute, std::string> wheel_route(const wheel::WheelSession& session,
                                                   std::string_view operation) {
  auto stop = [&](std::size_t page, std::size_t slot) -> std::expected<WheelStop, std::string> {
    const wheel::WheelLayout& layout = session.rings[page].layout;
    const wheel::WheelPoint centre = slot_centre(layout, slot);
    // The computed centre is put through the hit test, so a change in the wheel's geometry shows
    // up here as an error instead of a drop on another slot.
    if (wheel::wheel_hit_test(layout, centre.x, centre.y) != wheel::WheelHit::on_slot(slot)) {
      return std::unexpected("slot " + std::to_string(slot) + " of page " + std::to_string(page) +
                             " is not hit at its centre");
    }
    return WheelStop{page, slot, centre};
  };
  WheelRoute route;
  // The operation is looked for before the More slot, so the target's own page adds no stop. A
  // target on page 2 yields the More slots of pages 0 and 1, in that order.
  for (std::size_t page = 0; page < session.rings.size(); ++page) {
    const wheel::WheelRing& ring = session.rings[page];
    const auto target = slot_of(ring, [&](const wheel::WheelSlot& slot) {
      if (const auto* recipe = std::get_if<wheel::RecipeSlot>(&slot)) {
        // The prefix keeps the two kinds apart: a recipe with id "a" answers to "recipe:a", while
        // plain "a" can match just an offer.
        return recipe->recipe != nullptr && operation == "recipe:" + recipe->recipe->id;
      }
      const auto* offer = std::get_if<core::Offer>(&slot);
      return offer != nullptr && offer->representative != nullptr &&
             offer->representative->id == operation;
    });
    if (target) {
      auto found = stop(page, *target);
      if (!found) return std::unexpected(found.error());
      route.target = *found;
      return route;
    }
    const auto more = slot_of(
        ring, [](const wheel::WheelSlot& slot) { return std::holds_alternative<wheel::MoreSlot>(slot); });
    // Without a More slot the pointer cannot turn the page, so the search ends here even if
    // further rings exist.
    if (!more) break;
    auto turn = stop(page, *more);
    if (!turn) return std::unexpected(turn.error());
    route.pages.push_back(*turn);
  }
  return std::unexpected(std::string(operation) + " is not on the " +
                         std::string(wheel::wheel_title(session.wheel)) + " wheel, which offers " +
                         offered_ids(session));
}

}  // namespace quorvanta::testing
