// The metadata editor's view by widget id: the three pages, the rows in
// each of their states, the OTHER section, the footer's buttons, and the
// focus order and key navigation over it.
#include <algorithm>

#include <fmt/format.h>

#include "desktop/editor/metadata/metadata_keys.h"
#include "desktop/editor/metadata/metadata_view.h"
#include "tests/desktop/editor/metadata/metadata_fixture.h"

namespace quorvanta::desktop::editor {
namespace {

namespace mm = metadata_msg;
using Named = ui::Key::Named;
using A = ui::Action<Message>;

// The key fills both of the first two members. A value of std::nullopt makes a field the file has
// no value for, and editable = false makes the read-only kind of row.
core::MetadataField field(std::string key, std::optional<std::string> value, bool editable = true) {
  return core::MetadataField{key, key, std::move(value), editable};
}

// Wraps a metadata message in the editor-wide Message, so it can be compared with what a button's
// on_press or a key press emits. metadata_apply_message takes the inner MetadataMessage instead,
// so the tests that change state don't go through this.
Message meta(MetadataMessageVariant m) { return msg::Metadata{MetadataMessage{std::move(m)}}; }

// An editor state as a good read of these fields leaves it.
EditorState loaded(std::vector<core::MetadataField> fields, std::string operation = "tool.image.edit_metadata") {
  // The state must be given its metadata before metadata_apply_load below, which is handed the
  // dereferenced optional.
  EditorState state = editor_state_new({std::filesystem::path("/p/photo.jpg")}, {}, std::nullopt);
  state.metadata = metadata_state_new(std::move(operation));
  state.source_name = "photo.jpg";
  MetadataLoad load;
  load.intake.path = "/p/photo.jpg";
  load.intake.format = core::canonical_format_id("jpg");
  load.entries = std::move(fields);
  // The fields go in through the same function that takes a finished read, so the rows start with
  // whatever it derives from them and not with a hand-made copy.
  metadata_apply_load(*state.metadata, load);
  return state;
}

// Builds the view at one fixed theme and size, and looks widgets up by their plain names. The real
// ids come from metadata_widget_id and depend on the state, so a lookup needs the same state the
// tree was built from.
class MetadataView : public ::testing::Test {
 protected:
  const look::Theme theme = look::app_palette(1, 0);
  EditorElement view(const EditorState& s) { return metadata_view(s, theme, {560, 620}); }
  static std::string wid(const EditorState& s, std::string_view plain) { return metadata_widget_id(s, plain); }
  // The pointer leads into the tree passed in, so it is good only while that tree lives. Tests
  // that keep one name the tree first; a lookup in a temporary view(s) must be used up within its
  // own statement.
  static const EditorElement* find(const EditorElement& tree, const EditorState& s, std::string_view plain) {
    return tree.find(wid(s, plain));
  }
  // Searches depth first for a Text element whose whole text is equal, not one that merely
  // contains it. A text input's value or placeholder doesn't count, since its kind is not Text.
  static bool has_text(const EditorElement& e, std::string_view text) {
    if (e.props.kind == ui::Kind::Text && e.props.text == text) return true;
    for (const EditorElement& child : e.children) {
      if (has_text(child, text)) return true;
    }
    return false;
  }
  // A button is usable only if it exists, has its enabled flag set and carries a message to send.
  // A widget missing from the tree therefore reads as not enabled.
  static bool enabled(const EditorElement* e) { return e != nullptr && e->props.enabled && e->on_press.has_value(); }
};

TEST_F(MetadataView, OtherTagsAreCountedAndTheSectionHidesWhenEmpty) {
  // One and two are the counts on either side of the change from "tag" to "tags".
  for (const auto& [count, text] : std::vector<std::pair<std::uint64_t, std::string>>{{1, "1 other tag"}, {2, "2 other tags"}}) {
    EditorState s = loaded({field("title", "T")});
    s.metadata->other_tag_count = count;
    const EditorElement tree = view(s);
    ASSERT_NE(find(tree, s, "other-count"), nullptr);
    EXPECT_EQ(find(tree, s, "other-count")->props.text, text);
  }
  EditorState none = loaded({field("title", "T")});
  // With no other tags and no notes the whole section is absent, not just its count line.
  EXPECT_EQ(find(view(none), none, "other"), nullptr);
  // A note alone brings the section back, still without a count line because the count is zero.
  none.metadata->notes = {"Cover art is present."};
  const EditorElement noted = view(none);
  EXPECT_NE(find(noted, none, "other"), nullptr);
  EXPECT_TRUE(has_text(noted, "Cover art is present."));
  EXPECT_EQ(find(noted, none, "other-count"), nullptr);
}

TEST_F(MetadataView, RemoveAllShowsEveryRowRemovedWithoutErrors) {
  // One row of each kind: an editable field without a value, one with a value, and a read-only one
  // with a value. Remove-all has to make the three look alike.
  EditorState s = loaded({field("date_taken", std::nullopt), field("title", "T"), field("location", "1,2", false)});
  s.metadata->other_tag_count = 3;
  (void)metadata_apply_message(*s.metadata, MetadataMessage{mm::FieldEdited{"2024-05-01", 0}});
  // The typed date must really have raised an error. Otherwise the missing error-0 further down
  // would prove nothing about remove-all hiding it.
  ASSERT_TRUE(s.metadata->fields[0].error);
  metadata_apply_message(*s.metadata, MetadataMessage{mm::RemoveAll{true}});
  const EditorElement tree = view(s);
  for (std::size_t n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    const EditorElement* f = find(tree, s, fmt::format("metadata-field-{}", n));
    ASSERT_NE(f, nullptr);
    // This holds for the read-only location row too, which otherwise shows "Present" or "None" as
    // text.
    EXPECT_EQ(f->props.kind, ui::Kind::TextInput);
    EXPECT_EQ(f->props.placeholder, "Will be removed");
    EXPECT_EQ(f->props.text, "");
    EXPECT_FALSE(f->on_input);
    EXPECT_FALSE(enabled(find(tree, s, fmt::format("metadata-remove-{}", n)))) << "the x is disabled";
    EXPECT_EQ(find(tree, s, fmt::format("error-{}", n)), nullptr);
  }
  // The rows can't satisfy this: their "Will be removed" is a placeholder, which has_text skips.
  // The match has to be a Text element elsewhere.
  EXPECT_TRUE(has_text(tree, "Will be removed")) << "the OTHER section";
  EXPECT_EQ(find(tree, s, "other-count"), nullptr);
  EXPECT_EQ(find(tree, s, "hint"), nullptr);
  EXPECT_TRUE(enabled(find(tree, s, "metadata-reset")));
  // Save is available although field 0 held an error before remove-all was switched on.
  EXPECT_TRUE(enabled(find(tree, s, "metadata-save")));
}

TEST_F(MetadataView, RowsShowTheirMarkerUndoHintAndReadOnlyBox) {
  EditorState s = loaded({field("creation_date", "2020-01-01"), field("title", "T"), field("location", std::nullopt, false),
                          field("camera", "X100", false)},
                         "tool.pdf.edit_metadata");
  EditorElement tree = view(s);
  EXPECT_EQ(find(tree, s, "marker-1"), nullptr) << "untouched";
  EXPECT_NE(find(tree, s, "hint"), nullptr);
  EXPECT_FALSE(enabled(find(tree, s, "metadata-reset")));
  EXPECT_FALSE(enabled(find(tree, s, "metadata-save")));
  metadata_apply_message(*s.metadata, MetadataMessage{mm::FieldEdited{"T!", 1}});
  metadata_apply_message(*s.metadata, MetadataMessage{mm::RemoveField{0}});
  // A tree is a snapshot of the state, so it has to be built again after the two messages before
  // the new markers can appear.
  tree = view(s);
  EXPECT_NE(find(tree, s, "marker-1"), nullptr) << "one typed character shows it";
  EXPECT_NE(find(tree, s, "marker-0"), nullptr);
  EXPECT_EQ(find(tree, s, "metadata-field-0")->props.placeholder, "Will be removed");
  // The x and Undo are one widget with one id: removing row 0 changes what metadata-remove-0 shows
  // and sends.
  const EditorElement* undo = find(tree, s, "metadata-remove-0");
  ASSERT_TRUE(enabled(undo));
  EXPECT_TRUE(has_text(*undo, "Undo"));
  // The press is wrapped in FieldSubmitted with the button's id. The expected message is a
  // separate allocation, so equality has to look through the pointer at KeepField{0}.
  EXPECT_EQ(*undo->on_press, Message(msg::FieldSubmitted{"metadata-remove-0", std::make_shared<const Message>(meta(mm::KeepField{0}))}));
  EXPECT_EQ(find(tree, s, "hint-0")->props.text, "YYYY-MM-DD, optionally with a time") << "the hint stays";
  // A read-only row: "None" and a disabled x without a value, "Present" and an enabled x with one.
  EXPECT_TRUE(has_text(*find(tree, s, "metadata-field-2"), "None"));
  EXPECT_FALSE(enabled(find(tree, s, "metadata-remove-2")));
  EXPECT_TRUE(has_text(*find(tree, s, "metadata-field-3"), "Present"));
  EXPECT_TRUE(enabled(find(tree, s, "metadata-remove-3")));
  // Only what can be acted on gets a record. Removed row 0 keeps just its Undo, edited row 1 has
  // its field and x, row 2 has no value to remove and drops out, and read-only row 3 offers only
  // its x. Reset and Save come last, and are there because something has changed.
  const auto records = metadata_focus_records(s);
  std::vector<std::string> ids;
  for (const FocusRecord& r : records) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"metadata-remove-0", "metadata-field-1", "metadata-remove-1",
                                           "metadata-remove-3", "metadata-all", "metadata-reset", "metadata-save"}));
}

TEST_F(MetadataView, DescriptionAndCommentAreMultiLineEditors) {
  EditorState s = loaded({field("description", "a\nb"), field("title", "T")});
  const EditorElement tree = view(s);
  const EditorElement* description = find(tree, s, "metadata-field-0");
  ASSERT_NE(description, nullptr);
  EXPECT_EQ(description->props.kind, ui::Kind::TextEditor);
  EXPECT_EQ(description->props.height, ui::Length::fixed(76));
  EXPECT_EQ(description->props.text, "a\nb");
  // A multi-line editor reports through on_text_action, where a single-line input uses on_input.
  ASSERT_TRUE(description->on_text_action);
  EXPECT_EQ(find(tree, s, "metadata-field-1")->props.kind, ui::Kind::TextInput);
  EditorState audio = loaded({field("comment", "c")}, "tool.audio.edit_metadata");
  EXPECT_EQ(find(view(audio), audio, "metadata-field-0")->props.kind, ui::Kind::TextEditor);
}

TEST_F(MetadataView, WhileSavingEverythingIsInert) {
  EditorState s = loaded({field("title", "T"), field("comment", "c")}, "tool.audio.edit_metadata");
  // The edit comes first so that Save and Reset have a change to act on. Their being disabled
  // below is then due to saving alone.
  metadata_apply_message(*s.metadata, MetadataMessage{mm::FieldEdited{"New", 0}});
  s.saving = true;
  const EditorElement tree = view(s);
  const EditorElement* save = find(tree, s, "metadata-save");
  ASSERT_NE(save, nullptr);
  EXPECT_TRUE(has_text(*save, "Saving copy…"));
  EXPECT_FALSE(enabled(save));
  EXPECT_FALSE(enabled(find(tree, s, "metadata-reset")));
  EXPECT_FALSE(find(tree, s, "metadata-field-0")->on_input);
  EXPECT_FALSE(find(tree, s, "metadata-field-1")->on_text_action);
  EXPECT_FALSE(find(tree, s, "remove-all-box")->on_toggle);
  // No records means Tab has nowhere to go, so the key press below yields an empty task.
  EXPECT_TRUE(metadata_focus_records(s).empty());
  msg::KeyWithFocus tab{std::nullopt, ui::Key::of(Named::Tab), 0};
  EXPECT_TRUE(metadata_key_navigation(s, ui::WindowId::unique(), tab).empty());
}

TEST_F(MetadataView, ReadingAndFailedPages) {
  // No load is applied here, so the state stays as metadata_state_new leaves it, which is the
  // reading page.
  EditorState s = editor_state_new({std::filesystem::path("/p/report.pdf")}, {}, std::nullopt);
  s.metadata = metadata_state_new("tool.pdf.edit_metadata");
  s.source_name = "report.pdf";
  s.output_format = "pdf";
  EditorElement tree = view(s);
  EXPECT_NE(find(tree, s, "reading"), nullptr);
  EXPECT_EQ(find(tree, s, "format")->children.front().props.text, "PDF");
  EXPECT_EQ(find(tree, s, "kind")->props.text, "PDF document");
  // Ending the read with an error set is what turns the reading page into the failed one.
  s.metadata->reading = false;
  s.metadata->read_error = "Read metadata: unknown file format";
  tree = view(s);
  EXPECT_EQ(find(tree, s, "failed")->props.text, "Couldn't read this file's metadata.");
  EXPECT_EQ(find(tree, s, "read-error")->props.text, "Read metadata: unknown file format");
  EXPECT_TRUE(enabled(find(tree, s, "close")));
  // Tab focuses Close; Enter or Space then closes.
  const ui::WindowId window = ui::WindowId::unique();
  // The Tab also records Close as focused in s. The presses below name no focused widget, so they
  // depend on this call having run first.
  const EditorTask tabbed = metadata_key_navigation(s, window, {std::nullopt, ui::Key::of(Named::Tab), 0});
  ASSERT_NE(tabbed.find<A::FocusWidget>(), nullptr);
  EXPECT_EQ(tabbed.find<A::FocusWidget>()->widget_id, wid(s, "close"));
  for (Named key : {Named::Enter, Named::Space}) {
    const EditorTask pressed = metadata_key_navigation(s, window, {std::nullopt, ui::Key::of(key), 0});
    ASSERT_NE(pressed.find<A::Emit>(), nullptr);
    EXPECT_EQ(pressed.find<A::Emit>()->message, Message(msg::Close{}));
  }
  // An editor state without metadata gets an empty placeholder, not a page.
  EditorState none;
  EXPECT_EQ(metadata_view(none, theme, {560, 620}).props.kind, ui::Kind::Space);
}

// A long reason is broken into lines at its spaces, every word kept, so the
// label never has to cut it short in the middle.
TEST_F(MetadataView, ALongReadErrorWrapsWhole) {
  EditorState s = editor_state_new({std::filesystem::path("/p/report.pdf")}, {}, std::nullopt);
  s.metadata = metadata_state_new("tool.pdf.edit_metadata");
  s.metadata->reading = false;
  const std::string reason =
      "Invalid metadata date; use ISO 8601 with a timezone or YYYY-MM-DD. Supported names: title, author, "
      "subject, keywords, creator, producer, creation_date, modification_date";
  s.metadata->read_error = reason;
  // The text is copied out because the tree from view(s) is gone after this statement.
  const std::string shown = find(view(s), s, "read-error")->props.text;
  EXPECT_NE(shown.find('\n'), std::string::npos) << shown;
  std::string joined = shown;
  // Each break has to stand in for exactly one space. Turning the breaks back into spaces would
  // not give the original if a word were lost or a space kept beside a break.
  std::ranges::replace(joined, '\n', ' ');
  EXPECT_EQ(joined, reason);
}

TEST_F(MetadataView, TabWrapsEnterActsAndTextFieldsTakeNoEnter) {
  EditorState s = loaded({field("title", "T"), field("artist", "A")});
  const ui::WindowId window = ui::WindowId::unique();
  // Each call moves s.focused_id, so the calls build on one another and their order matters.
  auto tab = [&](bool shift) {
    return metadata_key_navigation(s, window, {std::nullopt, ui::Key::of(Named::Tab), shift ? ui::kShift : 0u});
  };
  EditorTask t = tab(true);
  EXPECT_EQ(s.focused_id, "metadata-all") << "Shift+Tab from nothing goes to the last record";
  ASSERT_NE(t.find<A::Operate>(), nullptr) << "its row scrolls into view";
  t = tab(false);
  // The records here run field-0, remove-0, field-1, remove-1, all. Nothing has changed yet, so
  // Reset and Save are not among them and metadata-all is the last.
  EXPECT_EQ(s.focused_id, "metadata-field-0") << "from the last to the first";
  EXPECT_EQ(t.find<A::FocusWidget>()->widget_id, wid(s, "metadata-field-0"));
  for (Named key : {Named::Enter, Named::Space}) {
    EXPECT_TRUE(metadata_key_navigation(s, window, {std::nullopt, ui::Key::of(key), 0}).empty()) << "a text field";
  }
  s.focused_id = "metadata-all";
  EditorTask enter = metadata_key_navigation(s, window, {std::nullopt, ui::Key::of(Named::Enter), 0});
  ASSERT_NE(enter.find<A::Emit>(), nullptr);
  EXPECT_EQ(enter.find<A::Emit>()->message, meta(mm::RemoveAll{true}));
  // Save only takes part once a field differs, so the title is edited before the focus is put on
  // it.
  metadata_apply_message(*s.metadata, MetadataMessage{mm::FieldEdited{"New", 0}});
  s.focused_id = "metadata-save";
  enter = metadata_key_navigation(s, window, {std::nullopt, ui::Key::of(Named::Enter), 0});
  ASSERT_NE(enter.find<A::Emit>(), nullptr);
  EXPECT_EQ(enter.find<A::Emit>()->message, Message(msg::Save{}));
  // A focus answer naming a text field moves the record there first.
  (void)metadata_key_navigation(s, window, {wid(s, "metadata-field-1"), ui::Key::of(Named::Tab), 0});
  // The record stood on metadata-save, from where Tab would have wrapped to metadata-field-0.
  // Because the answer names field 1, the step starts there and ends on that row's x.
  EXPECT_EQ(s.focused_id, "metadata-remove-1");
}

}  // namespace
}  // namespace quorvanta::desktop::editor
