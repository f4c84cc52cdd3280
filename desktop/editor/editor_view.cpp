/*
 * Picks which one of the eleven editors a window shows and builds its title, its body and the
 * question laid over it. The kind is derived afresh from the sub-states on each call, so the
 * title, the heading and the body agree as long as they are asked with the same state. The body
 * comes from a table of replaceable view functions, with a placeholder standing in for an empty
 * slot. The shared default table is filled once, on first use, from the functions the separate
 * editors provide. Nothing here changes the editor state.
 */
#include "desktop/editor/editor_view.h"

#include "desktop/editor/annotate/annotate.h"
#include "desktop/editor/colors/colors.h"
#include "desktop/editor/colors/colors_view.h"
#include "desktop/editor/backdrop/backdrop.h"
#include "desktop/editor/backdrop/backdrop_view.h"
#include "desktop/editor/annotate/annotate_view.h"
#include "desktop/editor/bleep/bleep_view.h"

#include "desktop/editor/editor_readiness.h"
#include "desktop/editor/recipe/recipe_view.h"
#include "desktop/editor/metadata/metadata.h"
#include "desktop/editor/metadata/metadata_update.h"
#include "desktop/editor/metadata/metadata_view.h"
#include "desktop/editor/redact/redact_host.h"
#include "desktop/editor/vectorize/vectorize_host.h"
#include "desktop/editor/timeline/trim_update.h"
#include "desktop/editor/timeline/trim_view.h"
#include "desktop/editor/video_crop/video_crop.h"
#include "desktop/editor/video_redact/video_redact.h"
#include "desktop/look/builders.h"

namespace quorvanta::desktop::editor {

// The first sub-state found wins, so the order of the tests decides when several are present: a
// state holding both `bleep` and `trim` is Bleep, and one holding both `recipe` and `redact` is
// Recipe. Crop has no test of its own and is the answer when none of the ten is set. A new kind
// also needs a case in the title and view switches below.
EditorViewKind editor_view_kind(const EditorState& s) {
  if (s.recipe) return EditorViewKind::Recipe;
  if (s.colors) return EditorViewKind::Colors;
  if (s.backdrop) return EditorViewKind::Backdrop;
  if (s.annotate) return EditorViewKind::Annotate;
  if (s.metadata) return EditorViewKind::Metadata;
  if (s.video_redact) return EditorViewKind::VideoRedact;
  if (s.bleep) return EditorViewKind::Bleep;
  if (s.trim) return EditorViewKind::Trim;
  if (s.vectorize) return EditorViewKind::Vectorize;
  if (s.redact) return EditorViewKind::Redact;
  return EditorViewKind::Crop;
}

std::string_view editor_view_title(const EditorState& state) {
  switch (editor_view_kind(state)) {
    case EditorViewKind::Recipe: return "Framing recipe";
    case EditorViewKind::Colors: return "Get colors";
    case EditorViewKind::Backdrop: return "Add background";
    case EditorViewKind::Annotate: return "Annotate";
    case EditorViewKind::Metadata: return "Edit metadata";
    case EditorViewKind::VideoRedact: return "Redact video";
    case EditorViewKind::Bleep: return "Bleep";
    case EditorViewKind::Trim: return "Trim";
    case EditorViewKind::Vectorize: return "Vectorize";
    // Reading `state.redact` needs no test here, because this kind is chosen only when `redact` is
    // set.
    case EditorViewKind::Redact: return state.redact->clean_for_sharing ? "Clean for sharing" : "Redact";
    case EditorViewKind::Crop: return "Crop";
  }
  // The switch names each kind, so this is reached only by a value outside the enum; it also gives
  // the function a result on every path.
  return "Crop";
}

std::string editor_window_title(const EditorState& state) {
  std::string operation;
  switch (editor_view_kind(state)) {
    // The metadata editor supplies its whole title, so it leaves here without the separator and
    // file name added at the end.
    case EditorViewKind::Metadata: return metadata_window_title(state);
    case EditorViewKind::Recipe:
      // The recipe sub-state can exist before a recipe is chosen; until then the title falls back
      // to the heading, "Framing recipe".
      operation = state.recipe->recipe ? state.recipe->recipe->name : std::string(editor_view_title(state));
      break;
    case EditorViewKind::Colors: operation = "Colors"; break;
    case EditorViewKind::Backdrop: operation = "Backdrop"; break;
    // Shorter than the heading, which reads "Redact video". The cases listed before the default
    // are the ones whose window title differs from their heading.
    case EditorViewKind::VideoRedact: operation = "Redact"; break;
    default: operation = editor_view_title(state); break;
  }
  return operation + " \u00b7 " + state.source_name;
}

EditorElement editor_placeholder_view(const EditorState& state, const look::Theme& theme) {
  const look::AppPalette p = look::app_theme_palette(theme);
  std::vector<EditorElement> items;
  items.push_back(look::label<Message>(std::string(editor_view_title(state)), 22, ui::FontWeight::Bold, p.text));
  if (!state.source_name.empty()) {
    items.push_back(look::label<Message>(state.source_name, 13, ui::FontWeight::Medium, p.text));
  }
  // A source that failed to load has no name to wait for: its sentence
  // stands alone.
  const bool failed_load = state.status_text && !state.preview && !state.trim;
  // A status beside a preview or a trim state does not count as a failed load, so the output name
  // and the status are then both shown.
  if (!failed_load) {
    items.push_back(look::label<Message>(state.output_name_label, 13, ui::FontWeight::Regular, p.text_secondary)
                        .id("editor-output-name"));
  }
  const std::optional<std::string>& status = state.status_text;
  if (status) {
    items.push_back(look::label<Message>(*status, 13, ui::FontWeight::Regular, theme.danger).id("editor-status"));
  }
  items.push_back(
      look::label<Message>(std::string(kEditorNotBuiltText), 13, ui::FontWeight::Regular, p.text_secondary));
  return ui::container<Message>(ui::column<Message>(std::move(items)).spacing(8))
      .padding(ui::Padding::all(24))
      .width(ui::Length::fill())
      .height(ui::Length::fill())
      .style(look::ContainerStyle{p.background, p.text, {}, std::nullopt});
}

namespace {

// The question over the dimmed editor: a card with Cancel and Discard.
EditorElement discard_question_view(const look::Theme& theme) {
  const look::AppPalette p = look::app_theme_palette(theme);
  // Cancel goes in first and so leads the row. Both buttons send the same message type and differ
  // in the answer it carries; the ids let other code find them, for instance to place the focus.
  std::vector<EditorElement> buttons;
  buttons.push_back(look::ui_text_button<Message>("Cancel", theme, 7, 1,
                                                  Message(msg::Close{msg::CloseAnswer::KeepEditing}))
                        .id(std::string(kDiscardCancelId)));
  buttons.push_back(look::ui_text_button<Message>("Discard", theme, 0, 1, Message(msg::Close{msg::CloseAnswer::Discard}))
                        .id(std::string(kDiscardConfirmId)));
  std::vector<EditorElement> items;
  items.push_back(look::label<Message>(std::string(kDiscardQuestionText), 17, ui::FontWeight::SemiBold, p.text)
                      .id("discard-question"));
  items.push_back(ui::row<Message>(std::move(buttons)).spacing(8));
  auto card = ui::container<Message>(ui::column<Message>(std::move(items)).spacing(16))
                  .padding(ui::Padding::all(24))
                  .style(look::style_hud_card(theme, 1));
  // The outer container fills the window so that the card can be centred in it. Its background at
  // 0.7 alpha is what dims the editor while leaving it visible.
  return ui::container<Message>(std::move(card))
      .width(ui::Length::fill())
      .height(ui::Length::fill())
      .align_x(ui::Align::Center)
      .align_y(ui::Align::Center)
      .style(look::ContainerStyle{p.background.with_alpha(0.7f), std::nullopt, {}, std::nullopt});
}

}  // namespace

EditorElement editor_view(const EditorState& state, const look::Theme& theme, ui::WindowSize size,
                          const EditorSeams& seams) {
  // Points at the slot in `seams` rather than copying the function; the pointer is used only
  // within this call, while `seams` is still alive.
  const EditorViewFn* view = nullptr;
  switch (editor_view_kind(state)) {
    case EditorViewKind::Recipe: view = &seams.recipe_view; break;
    case EditorViewKind::Colors: view = &seams.colors_view; break;
    case EditorViewKind::Backdrop: view = &seams.backdrop_view; break;
    case EditorViewKind::Annotate: view = &seams.annotate_view; break;
    case EditorViewKind::Metadata: view = &seams.metadata_view; break;
    case EditorViewKind::VideoRedact: view = &seams.video_redact_view; break;
    case EditorViewKind::Bleep: view = &seams.bleep_view; break;
    case EditorViewKind::Trim: view = &seams.trim_view; break;
    case EditorViewKind::Vectorize: view = &seams.vectorize_view; break;
    case EditorViewKind::Redact: view = &seams.redact_view; break;
    case EditorViewKind::Crop: view = &seams.crop_view; break;
  }
  // Two tests are needed: `view` is null if no case matched, and `*view` is false if the slot was
  // never filled. Either way the window gets the placeholder instead of a call to an empty
  // function.
  EditorElement shown = view && *view ? (*view)(state, theme, size) : editor_placeholder_view(state, theme);
  if (!state.discard_question) return shown;
  std::vector<EditorElement> layers;
  // The editor goes in first and the question second, so the question is drawn over it. Swapping
  // them would hide the card behind the editor.
  layers.push_back(std::move(shown));
  layers.push_back(discard_question_view(theme));
  return ui::stack<Message>(std::move(layers)).width(ui::Length::fill()).height(ui::Length::fill());
}

const EditorSeams& default_editor_seams() {
  // A function-local static is built once, on the first call, even if threads race to it, and
  // later calls return the same object. The table is const from then on; a caller wanting other
  // functions passes its own table to `editor_view`.
  static const EditorSeams seams = [] {
    EditorSeams built;
    redact::redact_plug_seams(built);
    recipe::recipe_plug_seams(built);
    vectorize::vectorize_plug_seams(built);
    backdrop_plug_seams(built, BackdropServices{dialogs::default_dialog_facility(), {}, {}});
    // Assigned after `backdrop_plug_seams` has run, so this is the view that stays in the slot
    // whatever that call put there.
    built.backdrop_view = [](const EditorState& state, const look::Theme& theme, ui::WindowSize size) {
      return backdrop_view(state, theme, size);
    };
    crop::crop_plug_seams(built);
    video_redact::video_redact_plug_seams(built);
    built.annotate_update = annotate_offer;
    built.colors_update = colors_update;
    built.colors_view = colors_view_element;
    built.metadata_update = metadata_update;
    built.metadata_view = metadata_view;
    built.trim_update = trim_offer;
    built.trim_view = trim_view;
    bleep_plug_seams(built);
    built.annotate_view = annotate_view;
    // Dereferences `state.annotate` without a test, so it may be called only for a state that
    // holds an annotate sub-state.
    built.annotate_params = [](const EditorState& state) {
      const ImageSize size = editor_image_size(state);
      return annotate_build_params(*state.annotate, size.width, size.height);
    };
    return built;
  }();
  return seams;
}

std::string editor_key_hint_text(std::string_view text) {
  std::string out;
  constexpr std::string_view kCommand = "\u2318";
  constexpr std::string_view kReturn = "\u21A9";
  // The index moves by a whole sign when one matches and by one byte otherwise. "⌘↩" takes both
  // signs in one pass and gives "Ctrl+Enter"; "⌘S" gives "Ctrl+" and then copies "S". A return
  // sign with no command sign before it is copied unchanged, and so is other UTF-8 text, since its
  // bytes are passed on in order.
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i).starts_with(kCommand)) {
      i += kCommand.size();
      if (text.substr(i).starts_with(kReturn)) {
        out += "Ctrl+Enter";
        i += kReturn.size();
      } else {
        out += "Ctrl+";
      }
      continue;
    }
    out += text[i++];
  }
  return out;
}

}  // namespace quorvanta::desktop::editor
