// The chosen operation's options form and the output section beside it.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "core/format/format_table.h"
#include "core/output/output_naming.h"
#include "core/texts/operation_titles.h"
#include "core/texts/text_fitting.h"
#include "desktop/look/builders.h"
#include "desktop/look/panel_styles.h"
#include "desktop/panel/editor_kind.h"
#include "desktop/panel/options.h"
#include "desktop/panel_view/view_parts.h"

namespace quorvanta::desktop::panel {

// Carries the switch's state as the texts "true" and "false", because an option entry holds its
// value as text. option_rows reads it back by comparing with "true", so these two spellings must
// stay in step with that test.
Message option_toggle_message(std::string key, bool on) {
  return msg::OptionValuePicked{std::move(key), std::string(on ? "true" : "false")};
}

namespace view {
namespace {

using core::ParamKind;
using ui::Length;

// Compared exactly with the offered entry's target format to decide whether the form ends with the
// note on embedded information and colors. A format left out here still gets its form, only
// without that note.
constexpr std::string_view kImageTargets[] = {"jpg", "png", "bmp", "gif", "jxl", "webp", "tiff", "avif", "heic"};

// Keys without wording of their own are made readable: underscores become spaces and a leading
// letter is capitalized, so "max_size" gives "Max size". An empty key gives an empty label.
std::string option_label(std::string_view key) {
  if (key == "width") return "Width (px)";
  if (key == "height") return "Height (px)";
  if (key == "lossless") return "Lossless encoding";
  if (key == "target_bytes") return "Target size (bytes)";
  if (key == "reduction_percent") return "Reduce by (%)";
  std::string text(key);
  std::replace(text.begin(), text.end(), '_', ' ');
  // The casts to unsigned char are needed because the character functions are undefined for
  // negative values, which a plain char can hold for bytes outside ASCII.
  if (!text.empty() && std::isalpha(static_cast<unsigned char>(text[0]))) {
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  }
  return text;
}

// The operation matters only for "background": a conversion fills what was transparent, so its
// label says so, while other operations get the plain "Background:".
std::string color_label(std::string_view key, std::string_view operation) {
  if (key == "gradient_end") return "End color:";
  if (key == "background") return operation.starts_with("convert.") ? "Transparent areas become:" : "Background:";
  return "Color:";
}

// One end of an option's range as text, shared by the range line and the hint so that both show
// the same numbers. Every kind but Int reads the float bounds, so call it for Int and Float only.
std::string bound(const core::ParamSpec& spec, bool max) {
  if (spec.kind == ParamKind::Int) return fmt::format("{}", max ? spec.int_bounds.max : spec.int_bounds.min);
  return fmt::format("{}", max ? spec.float_bounds.max : spec.float_bounds.min);
}

// Tells the user what a valid entry looks like, not what was wrong with the present one. Kinds
// without a case of their own share the general sentence.
std::string hint(const core::ParamSpec& spec) {
  switch (spec.kind) {
    case ParamKind::Int: return fmt::format("Enter a whole number from {} to {}.", bound(spec, false), bound(spec, true));
    case ParamKind::Float: return fmt::format("Enter a number from {} to {}.", bound(spec, false), bound(spec, true));
    case ParamKind::Choice: return "Choose one of the available options.";
    case ParamKind::Color: return "Enter a color such as #FFFFFF.";
    default: return "Review this option before continuing.";
  }
}

// The number the quality slider shows. The whole text must be a number: "85" gives 85, while "",
// "8x" or a number too large for 64 bits gives 90. The result is then clamped, so with bounds 1 to
// 100 a text of "500" shows as 100. The default is clamped as well. The entry's own text is not
// changed.
std::int64_t quality_value(const OptionEntry& e) {
  std::int64_t v = 90;
  std::int64_t parsed = 0;
  const auto [end, ec] = std::from_chars(e.text.data(), e.text.data() + e.text.size(), parsed);
  // from_chars stops at the first character it cannot use and still reports success, so the end
  // pointer has to be checked too. Without it "8x" would count as 8.
  if (!e.text.empty() && ec == std::errc() && end == e.text.data() + e.text.size()) v = parsed;
  return std::clamp(v, e.spec.int_bounds.min, e.spec.int_bounds.max);
}

// The focus target is added as the field is built, so the order of calls decides the order of
// focus. It carries no message, since there is nothing to activate in a text field. Its id must
// equal the element's id, "field-" and the key.
Element text_field(Scope& s, const std::string& key, std::string placeholder, const std::string& value) {
  s.focus.push_back(FocusTarget{"field-" + key, std::nullopt});
  return look::ui_text_field<Message>(std::move(placeholder), value,
                                      look::option_text_input<Message>(key, [](const std::string& k, std::string t) -> Message {
                                        return msg::OptionTextEdited{k, std::move(t)};
                                      }))
      .width(Length::fill())
      .id("field-" + key);
}

Element small(Scope& s, std::string text) { return label(std::move(text), 12, ui::FontWeight::Regular, s.p.text_secondary); }
Element caption(Scope& s, std::string text) { return label(std::move(text), 13, ui::FontWeight::Medium, s.p.text); }

// Appends one option's caption and control to `out`. A case that returns has drawn its editor; one
// that breaks out of the switch ends at the notice that no editor is available. `code` is the
// operation's editor kind and matters only for file options. The chosen operation must be set.
void option_rows(Scope& s, const OptionEntry& e, std::uint8_t code, std::vector<Element>& out) {
  const std::string key(e.spec.key);
  const ChosenOperation& chosen = *s.state.chosen;
  const std::string operation(chosen.operation->id);
  switch (e.spec.kind) {
    case ParamKind::Int:
      if (key == "quality") {
        const std::int64_t v = quality_value(e);
        out.push_back(caption(s, fmt::format("Quality · {}", v)).id("quality-label"));
        // Activating the focused slider sends the value on display. With an empty text that is the
        // default within the bounds, so the option then holds the number the user sees.
        s.focus.push_back(FocusTarget{"field-quality", Message(msg::OptionValuePicked{"quality", fmt::format("{}", v)})});
        out.push_back(ui::slider<Message>(static_cast<double>(e.spec.int_bounds.min),
                                          static_cast<double>(e.spec.int_bounds.max), static_cast<double>(v),
                                          look::option_value_input<Message, double>(
                                              "quality", [](const std::string& k, double value) -> Message {
                                                // The slider works in doubles while the option is a
                                                // whole number kept as text, so a position of 84.6
                                                // is sent as "85".
                                                return msg::OptionTextEdited{k, fmt::format("{}", std::llround(value))};
                                              }))
                          .step(1)
                          .own_keys(false)
                          .width(Length::fill())
                          .slider_style(look::style_option_slider(s.in.theme, s.state.focused_control == "field-quality"))
                          .id("field-quality"));
        return;
      }
      // Whole numbers other than quality use the same range line and text field as floats; bound()
      // picks the right pair of limits by kind.
      [[fallthrough]];
    case ParamKind::Float:
      out.push_back(caption(s, option_label(key)));
      out.push_back(small(s, fmt::format("Range: {}–{}", bound(e.spec, false), bound(e.spec, true))));
      out.push_back(text_field(s, key, key == "reduction_percent" ? "50 (default)" : "Value", e.text));
      return;
    case ParamKind::Color: {
      out.push_back(caption(s, color_label(key, operation)));
      std::vector<Element> buttons;
      buttons.push_back(panel_button(s, key + "-White", "White", Message(msg::OptionValuePicked{key, "#FFFFFF"})));
      buttons.push_back(panel_button(s, key + "-Black", "Black", Message(msg::OptionValuePicked{key, "#000000"})));
      buttons.push_back(panel_button(s, key + "-custom", "Custom…", Message(msg::FocusOptionField{key})));
      out.push_back(ui::row<Message>(std::move(buttons)).spacing(8));
      // The field shows when custom entry was asked for or when the text is neither preset. The
      // comparison is exact, so "#ffffff" counts as custom and keeps its field visible.
      if (s.state.custom_options.contains(key) || (e.text != "#FFFFFF" && e.text != "#000000")) {
        out.push_back(text_field(s, key, "#RRGGBB", e.text));
      }
      return;
    }
    case ParamKind::Order:
      out.push_back(small(s, "Files are combined in the order listed.").id("order-note"));
      return;
    case ParamKind::FileRef:
      // Only editor kind 1 has an image chooser here. File options of other operations break out
      // to the notice at the end.
      if (code == 1) {
        out.push_back(caption(s, option_label(key)));
        out.push_back(panel_button(s, "field-" + key, "Choose image…",
                                   s.state.dialog_open ? std::nullopt : std::optional<Message>(msg::ChooseOptionImage{key})));
        // The chosen file is looked up in the picked values, not in the entry's text. Nothing is
        // shown until one is picked. The value under this key must be a file reference, as its
        // result is dereferenced unchecked.
        if (const core::ParamValue* picked = core::params_lookup(chosen.picked, key)) {
          const std::filesystem::path& path = *picked->as_file_ref();
          // A path ending in a separator has an empty file name, so the whole path is shown in its
          // place.
          out.push_back(small(s, path.filename().empty() ? path.string() : path.filename().string()));
        }
        return;
      }
      break;
    case ParamKind::Bool: {
      const bool on = e.text == "true";
      out.push_back(caption(s, option_label(key)));
      // The target carries the opposite of the present state, so activating it flips the switch.
      // It has to be rebuilt after each change, or a second activation would send the same value
      // again.
      s.focus.push_back(FocusTarget{"field-" + key, Message(msg::OptionValuePicked{key, on ? "false" : "true"})});
      // The switch draws no ring of its own; its frame shows the focus.
      out.push_back(ui::container<Message>(
                        ui::toggle<Message>("Enabled", on,
                                            look::option_value_input<Message, bool>(key, [](const std::string& k, bool v) {
                                              return option_toggle_message(k, v);
                                            }))
                            .id("field-" + key))
                        .padding(ui::Padding::all(4))
                        .style(look::style_focus_frame(s.in.theme, s.state.focused_control == "field-" + key)));
      return;
    }
    case ParamKind::Choice: {
      std::vector<std::string> values(e.spec.choices.begin(), e.spec.choices.end());
      const auto at = std::find(values.begin(), values.end(), e.text);
      // -1 stands for a text that matches none of the choices, leaving the list without a
      // selection.
      const int selected = at == values.end() ? -1 : static_cast<int>(at - values.begin());
      // Activating the focused list steps to the next choice and wraps: with three values, index 2
      // leads to (2 + 1) % 3 = 0. An unknown text starts at the first value. The check for an
      // empty list comes first because the remainder by zero is undefined.
      const std::string next =
          values.empty() ? std::string() : values[at == values.end() ? 0 : (selected + 1) % values.size()];
      out.push_back(caption(s, option_label(key)));
      s.focus.push_back(FocusTarget{"field-" + key, Message(msg::OptionValuePicked{key, next})});
      // The list shows words; picking one sends its value.
      std::vector<std::string> labels;
      // Labels are built in the order of the values, since the list reports only an index. Sorting
      // or filtering one without the other would send the wrong value.
      for (const std::string& value : values) labels.push_back(core::option_choice_label(value));
      out.push_back(ui::pick_list<Message>(std::move(labels), selected,
                                           [key, values](int i) -> Message {
                                             return msg::OptionValuePicked{key, values.at(static_cast<std::size_t>(i))};
                                           })
                        .style(look::style_text_field(s.in.theme, s.state.focused_control == "field-" + key))
                        .color(s.p.text)
                        .id("field-" + key));
      return;
    }
    case ParamKind::Text:
      out.push_back(caption(s, option_label(key)));
      out.push_back(text_field(s, key, "Value", e.text));
      return;
    default: break;
  }
  // Reached by file options without an image chooser and by kinds that have no case above.
  out.push_back(caption(s, option_label(key)));
  out.push_back(small(s, "Editor not available yet"));
}

// Null when the chosen operation isn't among the available entries, so callers must check. The
// chosen operation itself must be set.
const OfferedEntry* chosen_entry(const Scope& s) {
  return panel_available_entry(s.state, s.state.chosen->operation->id);
}

std::string member_label(std::string_view member) {
  if (member == "reduction_percent") return "Reduce by";
  if (member == "target_bytes") return "Target size";
  return std::string(member);
}

}  // namespace

// Builds the card from top to bottom: heading, exclusive groups, the visible options with their
// hints, then errors and notes for the whole form. Focus targets are added along the way, so
// moving a part also moves it in the focus order. Requires a chosen operation.
Element options_form(Scope& s) {
  const ChosenOperation& chosen = *s.state.chosen;
  const OfferedEntry* entry = chosen_entry(s);
  const std::optional<std::string_view> target = entry ? entry->target_format : std::nullopt;
  std::vector<Element> items;
  items.push_back(label(target ? fmt::format("{} OPTIONS", core::format_display_name(*target)) : std::string("OPTIONS"),
                        12, ui::FontWeight::SemiBold, s.p.text_secondary)
                      .id("options-heading"));
  // Validated once for the whole form; the loop takes each option's hint from this result, and the
  // form error and editor notice below come from it too.
  const OptionValidation checked = validate_option_input(chosen);
  const std::uint8_t code = tool_editor_kind(*chosen.operation);
  if (chosen.entries.empty()) {
    // Only a conversion converts; a scan or a tool without options is just ready.
    const bool converts = chosen.operation->id.starts_with("convert.");
    items.push_back(label(converts ? "Ready to convert." : "Ready to start.", 13, ui::FontWeight::Regular, s.p.text)
                        .id("options-ready"));
  }
  for (const ExclusiveGroup& group : chosen.exclusive_groups) {
    std::vector<std::string> labels;
    for (const std::string& m : group.members) labels.push_back(member_label(m));
    const auto at = std::find(group.members.begin(), group.members.end(), group.active);
    const auto index = static_cast<std::size_t>(at - group.members.begin());
    // The member that activating the focused list picks: with two members and the second active,
    // (1 + 1) % 2 = 0 leads back to the first. A group needs at least one member, both here and
    // for the id below.
    const std::string next = group.members[(index + 1) % group.members.size()];
    const std::string id = "exclusive-" + group.members.front();
    s.focus.push_back(FocusTarget{id, Message(msg::OptionValuePicked{"exclusive_group", next})});
    items.push_back(ui::pick_list<Message>(labels, static_cast<int>(index),
                                           [members = group.members](int i) -> Message {
                                             const auto k = static_cast<std::size_t>(i);
                                             // An index outside the members falls back to the
                                             // first. A negative one becomes a huge unsigned
                                             // number in the cast and takes the same path.
                                             return msg::OptionValuePicked{"exclusive_group",
                                                                           k < members.size() ? members[k] : members[0]};
                                           })
                        .style(look::style_text_field(s.in.theme, s.state.focused_control == id))
                        .color(s.p.text)
                        .id(id));
  }
  for (const OptionEntry& e : chosen.entries) {
    // A hidden option is skipped along with its hint, even when validation reports an error for
    // it.
    if (option_hidden(chosen, e.spec.key)) continue;
    std::vector<Element> rows;
    option_rows(s, e, code, rows);
    if (checked.errors.contains(e.spec.key)) {
      rows.push_back(paragraph(hint(e.spec), 12, s.p.danger, half_card_width(s)).id(fmt::format("hint-{}", e.spec.key)));
    }
    items.push_back(ui::column<Message>(std::move(rows)).spacing(6).width(Length::fill()).key(std::string(e.spec.key)));
  }
  if (const auto form = checked.errors.find(kFormErrorKey); form != checked.errors.end()) {
    items.push_back(paragraph(form->second, 12, s.p.danger, half_card_width(s)).id("form-error"));
  }
  if (checked.needs_editor) {
    items.push_back(paragraph("This operation needs an editor that isn’t available yet.", 12, s.p.danger, half_card_width(s))
                        .id("needs-editor"));
  }
  // Without an offered entry there is no target format, and the note is left out.
  if (target && std::find(std::begin(kImageTargets), std::end(kImageTargets), *target) != std::end(kImageTargets)) {
    items.push_back(paragraph("Camera details and other embedded information aren’t copied. Colors aren’t converted.", 12,
                              s.p.text_secondary, half_card_width(s))
                        .id("camera-note"));
  }
  return ui::container<Message>(ui::column<Message>(std::move(items)).spacing(12).width(Length::fill()))
      .padding(ui::Padding::all(16))
      .width(Length::fill())
      .style(style_panel_card(s.in.theme))
      .id("options-card");
}

namespace {

// The output extension of the chosen operation, when it can be known.
std::optional<std::string> output_extension(const ChosenOperation& chosen) {
  const core::OperationRecord& r = *chosen.operation;
  if (r.output_kind != core::OutputKind::Files) return std::nullopt;
  if (r.output_format.tag == core::OutputFormatTag::Fixed && !r.output_format.fixed.empty()) {
    return std::string(r.output_format.fixed);
  }
  if (r.output_format.tag != core::OutputFormatTag::List) return std::nullopt;
  // An operation with a list of formats takes its extension from the "format" option, and only
  // when the option's text is in that list. Otherwise the extension is unknown and no example
  // names are shown.
  for (const OptionEntry& e : chosen.entries) {
    if (e.spec.key != "format") continue;
    const auto& list = r.output_format.list;
    if (std::find(list.begin(), list.end(), e.text) != list.end()) return e.text;
  }
  return std::nullopt;
}

// A "suffix" text option wins over the operation's default even when its text is empty: the result
// is then an empty string, not "none", and the default isn't used.
std::optional<std::string> output_suffix(const ChosenOperation& chosen) {
  for (const OptionEntry& e : chosen.entries) {
    if (e.spec.key == "suffix" && e.spec.kind == ParamKind::Text) return e.text;
  }
  if (chosen.operation->default_suffix.empty()) return std::nullopt;
  return std::string(chosen.operation->default_suffix);
}

struct CollisionNames {
  std::string first, space, paren;
  // The bytes of the source's stem that begin each name; what follows (the
  // suffix, the number, the extension) tells the two styles apart.
  std::size_t stem = 0;
};

// Works out example names from the first selected input only. Any missing piece, such as no
// inputs, no record, an unknown extension or a name that can't be formed, gives nothing, and the
// section then leaves out the example and the style buttons.
std::optional<CollisionNames> collision_names(const Scope& s) {
  if (s.state.inputs.empty() || s.in.registry == nullptr || !s.state.chosen) return std::nullopt;
  std::optional<core::IntakeRecord> record;
  if (!s.in.registry->try_with_table(
          [&](const core::PinnedInputs& t) { record = inputs::input_entry_for_id(t, s.state.inputs.front()); }) ||
      !record) {
    return std::nullopt;
  }
  const auto extension = output_extension(*s.state.chosen);
  if (!extension) return std::nullopt;
  const auto suffix = output_suffix(*s.state.chosen);
  // A view into `suffix`, which must therefore stay alive and unchanged until the last name is
  // formed.
  const std::optional<std::string_view> sfx = suffix ? std::optional<std::string_view>(*suffix) : std::nullopt;
  auto first = core::name_output(core::CollisionStyle::SpaceNumber, record->path, *extension, sfx, 1);
  // Number 2 stands for the first name already being taken. Both styles get the same source,
  // extension and suffix, so the two names differ only by style.
  auto space = core::name_output(core::CollisionStyle::SpaceNumber, record->path, *extension, sfx, 2);
  auto paren = core::name_output(core::CollisionStyle::ParenNumber, record->path, *extension, sfx, 2);
  auto stem = core::name_output(core::CollisionStyle::SpaceNumber, record->path, std::nullopt, std::nullopt, 1);
  if (!first || !space || !paren || !stem) return std::nullopt;
  // Counts the leading bytes the bare stem shares with the numbered name. If these were "photo"
  // and "photo 2.jpg", the count would be 5. Both ends are passed, so a name shorter than the stem
  // is not read past its end.
  const auto shared = std::mismatch(stem->begin(), stem->end(), space->begin(), space->end()).first;
  return CollisionNames{*first, *space, *paren, static_cast<std::size_t>(shared - stem->begin())};
}

}  // namespace

// The example and the style buttons depend on collision_names; the two folder buttons are there
// regardless. Only the folder button is disabled while a dialog is open, as it would open another.
Element output_section(Scope& s) {
  std::vector<Element> items;
  items.push_back(label("SAVE TO", 12, ui::FontWeight::SemiBold, s.p.text_secondary));
  items.push_back(panel_button(s, "beside", "Beside the originals", Message(msg::OutputBesideOriginals{})));
  items.push_back(panel_button(s, "folder", "Choose folder…",
                               s.state.dialog_open ? std::nullopt : std::optional<Message>(msg::ChooseOutputFolder{})));
  if (s.state.output_folder) {
    items.push_back(label(fitted_name(s.state.output_folder->string(), 12, assets::FontFace::InterRegular,
                                                half_card_width(s)),
                          12, ui::FontWeight::Regular, s.p.text_secondary)
                        .id("output-folder"));
  }
  if (const auto names = collision_names(s)) {
    items.push_back(paragraph(fmt::format("If the name exists: {} → {}", names->first,
                                          s.state.collision_style == 1 ? names->paren : names->space),
                              12, s.p.text_secondary, half_card_width(s))
                        .id("collision-example"));
    // Each choice may take the section's whole width, the row wrapping when
    // both do not fit side by side; a name cut to fit keeps its end.
    const double room = half_card_width(s);
    std::vector<Element> styles;
    std::vector<double> widths;
    // Fitted in the active choice's semibold face, the wider of the two.
    const auto choice = [&](const char* id, const std::string& name, std::uint8_t style) {
      // The stem's length is passed along so that shortening can spare what follows it. That
      // ending is all that tells the two buttons apart when the source has a long name.
      std::string fitted = fitted_name(name, 13, assets::FontFace::InterSemiBold, room - 24, names->stem);
      // Measured on the shortened name, and before the next line moves the text away.
      widths.push_back(button_width(fitted));
      styles.push_back(panel_button(s, id, std::move(fitted), Message(msg::CollisionStyleChosen{style})));
    };
    // The numbers sent here are the ones the example above tests: 1 is the style with parentheses,
    // and any other value shows the one with a space.
    choice("space", names->space, 0);
    choice("paren", names->paren, 1);
    // Widths and buttons are matched by position, which holds because `choice` adds one of each
    // per call.
    items.push_back(wrapping_row(std::move(styles), widths, room, 8));
  }
  return ui::column<Message>(std::move(items)).spacing(8).width(Length::fill());
}

}  // namespace view
}  // namespace quorvanta::desktop::panel
