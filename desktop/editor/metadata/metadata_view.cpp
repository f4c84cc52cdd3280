/*
 * Builds the window's element tree from the editor state without changing it. A view object made
 * for one render picks the page, and the widgets it builds carry the messages that will later
 * change the state. Buttons and the checkbox wrap their message in a submission that names their
 * plain id, so focus moves to the widget before the message acts. A widget is disabled by giving
 * it no message or no callback. Each field row also carries a fingerprint of its inputs, which
 * lets unchanged rows be skipped.
 */
#include "desktop/editor/metadata/metadata_view.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/texts/labels.h"
#include "core/texts/text_wrap.h"
#include "desktop/editor/canvas/media_ruler.h"
#include "desktop/editor/metadata/metadata.h"
#include "desktop/editor/metadata/metadata_keys.h"
#include "desktop/look/builders.h"
#include "desktop/look/metadata_style.h"

namespace quorvanta::desktop::editor {
namespace {

using ui::FontWeight;
using ui::Length;
using ui::Padding;

// Changes a to z only, whatever the locale, so "jpeg" becomes "JPEG" while the bytes of multi-byte
// UTF-8 characters pass through untouched.
std::string upper_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Any id other than the three tested here is shown as "Video".
std::string_view kind_word(std::string_view operation) {
  if (operation == "tool.pdf.edit_metadata") return "PDF document";
  if (operation == "tool.audio.edit_metadata") return "Audio";
  if (operation == "tool.image.edit_metadata") return "Image";
  return "Video";
}

Message metadata(MetadataMessageVariant m) { return msg::Metadata{MetadataMessage{std::move(m)}}; }

// The id given here must be the plain one, because the router stores it as `focused_id` and builds
// the full widget id from it. Copies of the message share the inner one.
Message submitted(std::string plain_id, Message inner) {
  return msg::FieldSubmitted{std::move(plain_id), std::make_shared<const Message>(std::move(inner))};
}

// Looked up once: every row's remove button asks for it on every render.
std::size_t x_icon_index() {
  static const std::size_t index = [] {
    for (std::size_t i = 0; i < look::kIconCount; ++i) {
      if (look::icon_glyph(i).name == "x") return i;
    }
    // Without a glyph of that name the first icon is used.
    return std::size_t{0};
  }();
  return index;
}

// Looks at single rows only; "Remove all metadata" is a separate flag that callers test
// themselves.
bool any_touched(const MetadataState& editor) {
  for (const MetadataFieldState& row : editor.fields) {
    if (row.touched()) return true;
  }
  return false;
}

// Folds one value into a fingerprint (the boost hash_combine mix).
template <class T>
void fold(std::uint64_t& seed, const T& value) {
  // The shifted copies of the seed make the order count, so the same values folded in another
  // order generally give another result.
  seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Lives for one `metadata_view` call and refers to the caller's state and theme. `m_` binds to
// `*state.metadata`, so that must exist. The callbacks it hands to widgets outlive it and
// therefore capture the row number by value, never `this`.
class View {
 public:
  View(const EditorState& state, const look::Theme& theme, ui::WindowSize size)
      : s_(state), m_(*state.metadata), theme_(theme), p_(look::app_theme_palette(theme)), size_(size) {}

  EditorElement page() {
    // Reading is tested first, so an error left from an earlier read is not shown while a new one
    // runs.
    if (m_.reading) return reading_page();
    if (m_.read_error) return failed_page();
    return editing_page();
  }

 private:
  EditorElement text(std::string t, float size, FontWeight weight, ui::Color color) {
    return look::label<Message>(std::move(t), size, weight, color);
  }
  EditorElement muted(std::string t, float size = 12) { return text(std::move(t), size, FontWeight::Regular, p_.text_secondary); }
  // Widgets get this full id, with the window's serial in it, while `focused_id` and the
  // submissions use the plain one. Comparing a full id with `focused_id` would never match.
  std::string id(std::string_view plain) const { return metadata_widget_id(s_, plain); }

  EditorElement header() {
    std::string format = s_.output_format;
    // The word taken from the file name serves only until a loaded record brings a format of its
    // own.
    if (m_.loaded && m_.loaded->format) format = std::string(m_.loaded->format->as_str());
    auto badge = ui::container<Message>(text(upper_ascii(format), 12, FontWeight::Regular, p_.text))
                     .height(Length::fixed(34))
                     .padding(Padding::all(8))
                     .align_y(ui::Align::Center)
                     .style(look::metadata_panel_style(theme_))
                     .id(id("format"));
    std::vector<EditorElement> names;
    names.push_back(text(s_.source_name, 15, FontWeight::SemiBold, p_.text).id(id("name")));
    names.push_back(muted(std::string(kind_word(m_.operation_id))).id(id("kind")));
    std::vector<EditorElement> items;
    items.push_back(std::move(badge));
    items.push_back(ui::column<Message>(std::move(names)).spacing(4));
    return ui::row<Message>(std::move(items)).spacing(12);
  }

  EditorElement framed(EditorElement content, Padding padding) {
    return ui::container<Message>(std::move(content))
        .padding(padding)
        .width(Length::fill())
        .height(Length::fill())
        .style(look::metadata_page_style(theme_));
  }

  EditorElement reading_page() {
    std::vector<EditorElement> line;
    line.push_back(ui::canvas<Message>(std::make_shared<SpinnerCanvas<Message>>(p_.accent), Length::fixed(28),
                                       Length::fixed(28)));
    line.push_back(text("Reading metadata…", 14, FontWeight::Regular, p_.text).id(id("reading")));
    auto centred = ui::container<Message>(ui::row<Message>(std::move(line)).spacing(12))
                       .width(Length::fill())
                       .height(Length::fill())
                       .align_x(ui::Align::Center)
                       .align_y(ui::Align::Center);
    std::vector<EditorElement> items;
    items.push_back(header());
    items.push_back(std::move(centred));
    return framed(ui::column<Message>(std::move(items)).width(Length::fill()).height(Length::fill()), Padding::all(24));
  }

  // Reached only when `read_error` is set, which is why it is dereferenced below without a test.
  EditorElement failed_page() {
    std::vector<EditorElement> card;
    card.push_back(text("Couldn't read this file's metadata.", 14, FontWeight::SemiBold, p_.text).id(id("failed")));
    // The reason is broken into lines that fit the card (page and card
    // padding, 24 and 16 on each side), never cut short.
    const double card_text = std::max(size_.width - 80, 160);
    card.push_back(
        muted(core::wrap_text_to_width(*m_.read_error, 12, assets::FontFace::InterRegular, card_text)).id(id("read-error")));
    std::vector<EditorElement> items;
    items.push_back(header());
    items.push_back(ui::container<Message>(ui::column<Message>(std::move(card)).spacing(8))
                        .padding(Padding::all(16))
                        .width(Length::fill())
                        .style(look::metadata_card_style(theme_)));
    items.push_back(metadata_button(s_, theme_, "close", "Close", msg::Close{}, true, false));
    return framed(ui::column<Message>(std::move(items)).spacing(24).width(Length::fill()), Padding::all(24));
  }

  EditorElement x_button(std::size_t n, const MetadataFieldState& row, bool enabled) {
    const std::string plain = fmt::format("metadata-remove-{}", n);
    // A field that can't be edited and had no value offers nothing to remove, so its button stays
    // inert even when the row is enabled.
    const bool live = enabled && (row.editable || row.read_value);
    auto icon = look::lucide_icon<Message>(x_icon_index());
    std::optional<Message> press;
    if (live) press = submitted(plain, metadata(metadata_msg::RemoveField{n}));
    auto button =
        look::ui_styled_button<Message>(std::move(icon), theme_, 5, s_.focused_id == plain, 0, std::move(press))
            .width(Length::fixed(28))
            .id(id(plain));
    // 28 px leave no room for the text padding: the icon sits centred.
    button.children.front().props.padding = Padding{};
    button.children.front().props.align_x = ui::Align::Center;
    return button;
  }

  EditorElement undo_button(std::size_t n, bool enabled) {
    // The same plain id as the remove button it replaces. After a removal the focus therefore
    // rests on "Undo", and after an undo on the remove button again.
    const std::string plain = fmt::format("metadata-remove-{}", n);
    std::optional<Message> press;
    if (enabled) press = submitted(plain, metadata(metadata_msg::KeepField{n}));
    return look::ui_styled_button<Message>(look::ui_styled_text<Message>("Undo", 0), theme_, 5,
                                           s_.focused_id == plain, 0, std::move(press))
        .id(id(plain));
  }

  EditorElement field_box(EditorElement field) {
    return std::move(field).width(Length::fill()).style(look::metadata_field_style(theme_)).color(p_.text);
  }

  // Draws one field in one of four forms, tested in this order: marked for removal, not editable,
  // multi-line, single line. Removal comes first so that it hides whatever the field would
  // otherwise show.
  EditorElement row_block(std::size_t n, bool enabled) {
    const MetadataFieldState& row = m_.fields[n];
    const std::string label(core::metadata_field_label(row.key));
    std::vector<EditorElement> label_line;
    if (row.touched()) {
      label_line.push_back(text("●", 8, FontWeight::Regular, p_.accent).id(id(fmt::format("marker-{}", n))));
    }
    label_line.push_back(muted(label).id(id(fmt::format("label-{}", n))));

    // The four forms share this id, so code that looks a row's field up need not know which form
    // is on screen.
    const std::string field_id = id(fmt::format("metadata-field-{}", n));
    std::vector<EditorElement> control;
    // "Remove all metadata" leaves each row's own `removed` flag alone, and the button still tells
    // the two cases apart. Under it `enabled` is already false, so neither button can be pressed.
    if (row.removed || m_.remove_all) {
      control.push_back(field_box(look::ui_text_field<Message>("Will be removed", "", nullptr).id(field_id)));
      control.push_back(row.removed ? undo_button(n, enabled)
                                    : x_button(n, row, enabled));
    } else if (!row.editable) {
      // Only whether a value exists is shown here, not the value.
      control.push_back(
          ui::container<Message>(text(row.read_value ? "Present" : "None", 13, FontWeight::Regular, p_.text))
              .padding(Padding::symmetric(8, 10))
              .width(Length::fill())
              .style(look::metadata_card_style(theme_))
              .id(field_id));
      control.push_back(x_button(n, row, enabled));
    } else if (row.key == "description" || row.key == "comment") {
      // Left empty when the row is disabled, so the text stays visible but sends no actions.
      std::function<Message(ui::TextEditAction)> on_action;
      if (enabled) {
        // The row number is copied into the callback, since the view is gone by the time the user
        // types.
        on_action = [n](ui::TextEditAction a) { return metadata(metadata_msg::FieldAction{std::move(a), n}); };
      }
      auto editor = ui::text_editor<Message>(row.content, std::move(on_action))
                        .id(field_id)
                        .width(Length::fill())
                        .height(Length::fixed(76))
                        .padding(Padding::all(5))
                        .font(ui::Font{"Inter", FontWeight::Regular, 13, 1.3f})
                        .color(p_.text);
      // The editor paints no box of its own.
      control.push_back(ui::container<Message>(std::move(editor))
                            .width(Length::fill())
                            .style(look::metadata_field_style(theme_)));
      control.push_back(x_button(n, row, enabled));
    } else {
      control.push_back(field_box(
          look::ui_text_field<Message>(label, row.edited, enabled ? metadata_field_on_input(n) : nullptr).id(field_id)));
      control.push_back(x_button(n, row, enabled));
    }

    std::vector<EditorElement> block;
    block.push_back(ui::row<Message>(std::move(label_line)).spacing(4));
    block.push_back(ui::row<Message>(std::move(control)).spacing(8).width(Length::fill()));
    // Tied to the key alone, so the hint stays under a date field that is marked for removal.
    if (metadata_is_date_key(row.key)) {
      block.push_back(muted(row.key == "date_taken" ? "YYYY-MM-DD HH:MM, optionally with seconds and a time zone (+05:30)"
                                                    : "YYYY-MM-DD, optionally with a time")
                          .id(id(fmt::format("hint-{}", n))));
    }
    // With everything going, a single field's error no longer matters. It is hidden here but stays
    // in the state, so it shows again when the box is unticked.
    if (!m_.remove_all && row.error) {
      block.push_back(text(*row.error, 12, FontWeight::Regular, p_.danger).id(id(fmt::format("error-{}", n))));
    }
    // The memo must be computed from the same `n` and `enabled` that built this block, or it would
    // describe another row.
    return ui::container<Message>(ui::column<Message>(std::move(block)).spacing(4).width(Length::fill()))
        .width(Length::fill())
        .id(id(fmt::format("row-{}", n)))
        .memo(row_memo(n, enabled));
  }

  // Everything a row block shows and sends, so a keystroke in one field
  // reconciles that row alone, not the other two hundred.
  std::uint64_t row_memo(std::size_t n, bool enabled) const {
    // Whatever `row_block` comes to read must be folded in below as well; an input left out would
    // let an outdated row stay on screen.
    const MetadataFieldState& row = m_.fields[n];
    std::uint64_t seed = 0;
    fold(seed, n);
    // The serial is part of each widget id in the row.
    fold(seed, s_.widget_serial);
    fold(seed, enabled);
    fold(seed, m_.remove_all);
    // Only this row's own button matters, so moving the focus from row 3 to row 7 changes the
    // fingerprints of those two rows and no others.
    fold(seed, s_.focused_id == fmt::format("metadata-remove-{}", n));
    fold(seed, row.key);
    // Presence is folded apart from the text, because a missing value and an empty one give the
    // same string but are drawn differently.
    fold(seed, row.read_value.has_value());
    fold(seed, row.read_value.value_or(std::string()));
    fold(seed, row.editable);
    fold(seed, row.edited);
    fold(seed, row.error.has_value());
    fold(seed, row.error.value_or(std::string()));
    fold(seed, row.content.text);
    // Cursor and anchor count too: moving the selection changes the multi-line editor even when
    // its text stays the same.
    fold(seed, row.content.cursor);
    fold(seed, row.content.anchor);
    fold(seed, row.removed);
    fold(seed, theme_.name);
    fold(seed, theme_.dark);
    // The colours are folded as well as the name, so a theme that keeps its name but changes a
    // colour still redraws the rows.
    for (const ui::Color& c : {theme_.background, theme_.text, theme_.primary, theme_.success, theme_.warning,
                               theme_.danger}) {
      for (const float channel : {c.r, c.g, c.b, c.a}) fold(seed, channel);
    }
    // The result is never zero; a fold that ends there is returned as 1.
    return seed == 0 ? 1 : seed;
  }

  // Lays out a scrolling upper part with the fields and a footer below it.
  EditorElement editing_page() {
    // Locks the rows, not the whole page: the "Remove all metadata" box stays usable while it is
    // ticked, since otherwise it could not be unticked.
    const bool enabled = !m_.remove_all && !s_.saving;
    const bool touched = any_touched(m_);
    std::vector<EditorElement> upper;
    upper.push_back(header());
    upper.push_back(muted("FIELDS"));
    for (std::size_t n = 0; n < m_.fields.size(); ++n) upper.push_back(row_block(n, enabled));
    // The section is left out when there are neither other tags nor notes.
    if (m_.other_tag_count > 0 || !m_.notes.empty()) {
      upper.push_back(muted("OTHER").id(id("other")));
      if (m_.remove_all) {
        upper.push_back(muted("Will be removed").id(id("other-removed")));
      } else {
        if (m_.other_tag_count > 0) {
          // A count of 1 reads "1 other tag" and 3 reads "3 other tags"; zero gets no line, even
          // when there are notes.
          upper.push_back(muted(fmt::format("{} other tag{}", m_.other_tag_count, m_.other_tag_count == 1 ? "" : "s"))
                              .id(id("other-count")));
        }
        for (std::size_t i = 0; i < m_.notes.size(); ++i) upper.push_back(muted(m_.notes[i]).id(id(fmt::format("note-{}", i))));
      }
    }
    // Stays empty during a save, which disables the box.
    std::function<Message(bool)> toggle;
    if (!s_.saving) toggle = [](bool on) { return submitted("metadata-all", metadata(metadata_msg::RemoveAll{on})); };
    // The outer container carries the id that the toggle submits, so focus goes to it; the box
    // inside has an id of its own.
    upper.push_back(
        ui::container<Message>(ui::checkbox<Message>("Remove all metadata", m_.remove_all, std::move(toggle))
                                   .font(ui::Font{"Inter", FontWeight::Regular, 13, 1.3f})
                                   .color(p_.text)
                                   .id(id("remove-all-box")))
            .id(id("metadata-all")));

    std::vector<EditorElement> footer;
    footer.push_back(muted("SAVES AS " + s_.output_name_label).id(id("saves-as")));
    if (s_.status_text) footer.push_back(text(*s_.status_text, 12, FontWeight::Regular, p_.danger).id(id("status")));
    // Shown while there is nothing to save yet.
    if (!m_.remove_all && !touched) {
      footer.push_back(text("Change a field, remove one, or remove all metadata.", 12, FontWeight::Regular, p_.text)
                           .id(id("hint")));
    }
    std::vector<EditorElement> buttons;
    buttons.push_back(ui::space<Message>(Length::fill(), Length::shrink()));
    // Ticking "Remove all metadata" is enough to make a reset possible, even with no row touched.
    buttons.push_back(metadata_button(s_, theme_, "metadata-reset", "Reset", msg::Reset{},
                                      !s_.saving && (m_.remove_all || touched), false));
    // Whether the edits can be saved is decided by `metadata_can_save`, so this button can be off
    // while "Reset" is on.
    buttons.push_back(metadata_button(s_, theme_, "metadata-save", s_.saving ? "Saving copy…" : "Save copy",
                                      msg::Save{}, !s_.saving && metadata_can_save(m_), true));
    footer.push_back(ui::row<Message>(std::move(buttons)).spacing(8).width(Length::fill()));

    std::vector<EditorElement> page;
    // Only the fields scroll. The footer is a sibling of the scroll area, so the save button stays
    // in view however many rows there are.
    page.push_back(look::ui_scroll_area<Message>(
        ui::container<Message>(ui::column<Message>(std::move(upper)).spacing(16).width(Length::fill()))
            .padding(Padding::all(24))
            .width(Length::fill()),
        id("scroll")));
    page.push_back(ui::container<Message>(ui::column<Message>(std::move(footer)).spacing(8).width(Length::fill()))
                       .padding(Padding::symmetric(16, 24))
                       .width(Length::fill())
                       .style(look::metadata_card_style(theme_)));
    // No padding here, because the scrolled part and the footer bring their own and the footer has
    // to reach the window's edges.
    return framed(ui::column<Message>(std::move(page)).width(Length::fill()).height(Length::fill()), Padding{});
  }

  const EditorState& s_;
  const MetadataState& m_;
  const look::Theme& theme_;
  const look::AppPalette p_;
  const ui::WindowSize size_;
};

}  // namespace

// A state without metadata gives an empty element; this test is what allows the view to
// dereference the sub-state.
EditorElement metadata_view(const EditorState& state, const look::Theme& theme, ui::WindowSize size) {
  if (!state.metadata) return ui::space<Message>();
  return View(state, theme, size).page();
}

EditorElement metadata_button(const EditorState& state, const look::Theme& theme, const std::string& plain_id,
                              std::string label, Message message, bool enabled, bool primary) {
  // A disabled button keeps its id and its focus look and only loses its message.
  std::optional<Message> press;
  if (enabled) press = submitted(plain_id, std::move(message));
  return look::ui_styled_button<Message>(look::ui_styled_text<Message>(std::move(label), primary ? 1 : 0), theme,
                                         primary ? 2 : 4, state.focused_id == plain_id, 1, std::move(press))
      .id(metadata_widget_id(state, plain_id));
}

// The returned function holds nothing but the row number, so it remains valid after the view and
// the state it was drawn from are gone.
std::function<Message(std::string)> metadata_field_on_input(std::size_t row) {
  return [row](std::string text) -> Message { return metadata(metadata_msg::FieldEdited{std::move(text), row}); };
}

}  // namespace quorvanta::desktop::editor
