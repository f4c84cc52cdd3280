/*
 * Applies backdrop messages to one editor window and returns the follow-up work as tasks.
 * backdrop_plug_seams hooks backdrop_update into the host; it finds the window's state and passes
 * settings messages to a short-lived Update, which snapshots the settings, runs the handler for
 * the message and, if a setting was altered, records an undo step and asks for a new preview.
 * Dialogs, picture loads and previews finish later, so their answers carry a generation, request
 * or revision number, and an answer that no longer matches is dropped or kept only where it still
 * belongs. While a save runs, little more than such answers is let in.
 */
#include "desktop/editor/backdrop/backdrop.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "desktop/background/background_task.h"
#include "desktop/dialogs/dialog_tasks.h"
#include "desktop/editor/backdrop/backdrop_keys.h"
#include "desktop/editor/color_search/color_search.h"
#include "desktop/editor/editor_naming.h"
#include "desktop/editor/editor_update.h"

namespace quorvanta::desktop::editor {
namespace {

namespace bm = backdrop_msg;

// When this many steps are stored, the oldest is dropped to make room for the next.
constexpr std::size_t kUndoLimit = 100;
// What the format choice and Reset record their undo step as: no slider.
const BackdropMessage kNotSlider{backdrop_msg::SliderReleased{}};
constexpr std::array<std::string_view, 9> kBackgroundExtensions{"png", "jpg", "jpeg", "webp", "tif",
                                                                "tiff", "bmp", "heic", "jxl"};

// Gives the message's content when it has type T and null otherwise, which lets backdrop_update
// test and read in one if.
template <class T>
const T* as(const Message& m) {
  return std::get_if<T>(&m.value);
}

// Halves go away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
double round_half_away(double v) { return std::round(v); }

std::uint32_t saturate_u32(double v) {
  // Written as a negated test so that NaN ends here too, along with zero and negative values.
  // Converting a value outside the target range would be undefined behaviour.
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// Compares the settings an undo step stands for. The decoded background and its error are left
// out, since they arrive later and are no change made by the user. The request number is included,
// so choosing the same file again still counts as a change.
bool settings_equal(const BackdropSnapshot& a, const BackdropSnapshot& b) {
  return a.mode == b.mode && a.plain_color == b.plain_color && a.gradient_start == b.gradient_start &&
         a.gradient_end == b.gradient_end && a.gradient_angle == b.gradient_angle && a.spacing == b.spacing &&
         a.corners == b.corners && a.shadow == b.shadow && a.blur == b.blur && a.aspect == b.aspect &&
         a.output_format == b.output_format && a.image_path == b.image_path && a.image_request == b.image_request;
}

// One hexadecimal pair; an optional leading "+" as the number reader takes it.
std::optional<std::uint8_t> hex_pair(std::string_view pair) {
  if (pair.empty()) return std::nullopt;
  // "+F" therefore reads as 15, while a lone "+" becomes empty and is refused by the next test.
  if (pair.front() == '+') pair.remove_prefix(1);
  if (pair.empty()) return std::nullopt;
  unsigned value = 0;
  for (const char c : pair) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  // The cast loses nothing for the two-character pairs passed in, whose largest value is FF, or
  // 255.
  return static_cast<std::uint8_t>(value);
}

// The hex field's text as a colour: blanks trimmed, every "#" dropped, then
// exactly six ASCII bytes read as three pairs.
std::optional<BackdropRgb> parse_hex_field(std::string_view text) {
  // " #ff9500 " becomes 255, 149, 0. A blank between the digits is not trimmed and makes the count
  // wrong, and the short form "#FFF" is refused as well.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  std::string digits;
  for (const char c : text) {
    if (c != '#') digits.push_back(c);
  }
  if (digits.size() != 6) return std::nullopt;
  if (std::any_of(digits.begin(), digits.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) != 0; })) {
    return std::nullopt;
  }
  const auto r = hex_pair(std::string_view(digits).substr(0, 2));
  const auto g = hex_pair(std::string_view(digits).substr(2, 2));
  const auto b = hex_pair(std::string_view(digits).substr(4, 2));
  if (!r || !g || !b) return std::nullopt;
  return BackdropRgb{*r, *g, *b};
}

// Returns the colour to edit by reference, so the caller can assign to it. The end flag matters
// only in gradient mode; in the other modes the plain colour is meant.
BackdropRgb& edited_color(BackdropState& b, bool end) {
  if (b.mode == "gradient") return end ? b.gradient_end : b.gradient_start;
  return b.plain_color;
}

// Two kinds of focus are set here: focused_id names the control within the editor, and the widget
// is what the toolkit gives the keyboard to. Many controls share the one controls widget.
EditorTask focus_widget(EditorState& s, std::string focused, std::string_view widget) {
  s.focused_id = std::move(focused);
  return EditorTask::focus_widget(std::string(widget));
}

// The dialog "Choose background image" for the picture formats the tool reads.
EditorTask choose_image_dialog(const BackdropServices& services, std::uint64_t generation) {
  // The generation travels through the dialog and comes back with the path, so ImageChosen can
  // tell an answer that is no longer awaited.
  std::vector<std::string> extensions(kBackgroundExtensions.begin(), kBackgroundExtensions.end());
  return dialogs::choose_image_task<Message, std::uint64_t>(
      services.dialogs, generation,
      [](dialogs::MaybePath path, std::uint64_t g) -> Message {
        return msg::Backdrop{bm::ImageChosen{std::move(path), g}};
      },
      std::string(kChooseBackgroundTitle), std::move(extensions));
}

// A shared RGBA copy of a decoded picture; none when its pixels do not fill
// width × height × 4 bytes.
BackdropPicture rgba_picture(const core::PreviewImage& picture) {
  // The product is taken in 64 bits, as 40000 × 40000 × 4 is 6.4 billion and would wrap in 32. A
  // 1920 × 1080 picture needs 8294400 bytes.
  const std::uint64_t needed = std::uint64_t{picture.width} * picture.height * 4;
  if (picture.width == 0 || picture.height == 0 || picture.rgba.size() < needed) return nullptr;
  core::PixelImage pixels;
  pixels.layout = core::PixelLayout::Rgba8;
  pixels.width = picture.width;
  pixels.height = picture.height;
  // Copies exactly the needed bytes, so anything after the last pixel is left out.
  pixels.samples = std::vector<std::uint8_t>(picture.rgba.begin(), picture.rgba.begin() + static_cast<std::ptrdiff_t>(needed));
  return std::make_shared<const core::PixelImage>(std::move(pixels));
}

// Decodes the chosen picture at most 1600 px on its longer side.
EditorTask load_background(const std::filesystem::path& path, const EditorState& s, const EditorHost& host,
                           std::uint64_t request) {
  // These values and the path are copied into the job, which runs in the background and so must
  // not read the editor state while the interface changes it.
  const core::IntakeLimits limits = s.plan.limits;
  const core::CancelFlag cancel = s.backdrop->load_cancel;
  const jobs::VectorPreviewOpener opener = host.seams.open_vector_preview;
  return background::run_background_task<BackdropPicture, Message>(
      "backdrop background",
      [=]() -> background::TaskResult<BackdropPicture> {
        auto loaded = jobs::load_background_image_task(path, limits, cancel, opener);
        if (!loaded) return std::unexpected(std::move(loaded.error()));
        BackdropPicture picture = rgba_picture(**loaded);
        // A picture without enough pixels is turned into an error, so a successful result never
        // holds a null picture.
        if (!picture) return std::unexpected(std::string("Couldn\u2019t prepare background image"));
        return picture;
      },
      [request](background::TaskResult<BackdropPicture> result) -> Message {
        return msg::Backdrop{bm::BackgroundLoaded{request, std::move(result)}};
      });
}

// Leaves exactly one of the two set: the picture after a success, the error text after a failure.
void take_background(BackdropPicture& background, std::optional<std::string>& error, const BackgroundResult& result) {
  if (result) {
    background = *result;
    error.reset();
  } else {
    background.reset();
    error = result.error();
  }
}

// Handles a single message and is then thrown away. It keeps references to the host, state and
// services, and it dereferences the backdrop state in its constructor, so the window must have
// one; backdrop_update checks that first.
class Update {
 public:
  Update(EditorHost& host, ui::WindowId window, EditorState& s, const BackdropServices& services)
      : host_(host), window_(window), s_(s), b_(*s.backdrop), services_(services) {}

  EditorTask apply(const BackdropMessage& message) {
    // During a save the settings must stay as they are. A dialog answer only ends the waiting, so
    // that the dialog can be opened again later, and its path is not used.
    if (s_.saving) {
      if (const auto* chosen = std::get_if<bm::ImageChosen>(&message)) {
        if (b_.choosing && chosen->generation == b_.dialog_generation) b_.choosing = false;
        return EditorTask::none();
      }
      // The colour card's Done (and Escape) still close it: that changes no
      // setting.
      if (!std::holds_alternative<bm::BackgroundLoaded>(message) && !std::holds_alternative<bm::PreviewReady>(message) &&
          !std::holds_alternative<bm::CloseColorEditor>(message)) {
        return EditorTask::none();
      }
    }
    // Taken before the handler touches anything, because changed() needs the settings as they
    // were. Handlers that alter no setting simply leave it unused.
    before_ = backdrop_snapshot(b_, s_.output_format);
    // The overload of on() is chosen by the message's type; the whole message is passed along
    // because recording an undo step needs it.
    return std::visit([&](const auto& m) { return on(m, message); }, message);
  }

  // The format lives in the editor state and has its own message, so it takes this path beside
  // apply() but still makes an undo step and refreshes the output name.
  EditorTask set_output_format(std::string_view word) {
    if (s_.saving) return EditorTask::none();
    before_ = backdrop_snapshot(b_, s_.output_format);
    s_.output_format = std::string(word);
    return changed(kNotSlider, true);
  }

  EditorTask reset() {
    if (s_.saving) return EditorTask::none();
    before_ = backdrop_snapshot(b_, s_.output_format);
    // The undo and redo lists are not emptied here, so the reset itself can be undone.
    backdrop_reset(b_);
    s_.output_format = "source";
    return changed(kNotSlider, true);
  }

 private:
  // A settings change: one undo step and a new preview, with the output
  // name refreshed when the format may have changed.
  EditorTask changed(const BackdropMessage& message, bool refresh_name = false) {
    // Moves the earlier settings away, so this may be called only once for a message. The step is
    // recorded before the preview is requested.
    backdrop_record_undo(b_, std::move(before_), s_.output_format, message);
    EditorTask task = backdrop_request_preview(s_, services_);
    if (refresh_name) task.append(output_suffix(s_, window_));
    return task;
  }

  EditorTask on(const bm::SetMode& m, const BackdropMessage& message) {
    // An unknown mode is ignored before any field is written.
    if (std::find(kBackdropModes.begin(), kBackdropModes.end(), m.mode) == kBackdropModes.end()) {
      return EditorTask::none();
    }
    b_.mode = m.mode;
    // The open colour field belongs to a colour that depends on the mode, so it is closed. The
    // shown preview is dropped too, as it was made in the old mode.
    b_.color_text.reset();
    b_.preview.reset();
    return changed(message);
  }
  EditorTask on(const bm::FocusControl& m, const BackdropMessage&) {
    return focus_widget(s_, m.id, kBackdropControlsId);
  }
  EditorTask on(const bm::PickColor& m, const BackdropMessage& message) {
    // Which colour is replaced depends on the current mode, see edited_color().
    edited_color(b_, m.end) = m.rgb;
    return changed(message);
  }
  EditorTask on(const bm::ApplyPreset& m, const BackdropMessage& message) {
    // Sets the two gradient colours only; the mode and the angle stay as they are.
    if (m.index >= kBackdropPresets.size()) return EditorTask::none();
    b_.gradient_start = kBackdropPresets[m.index].start;
    b_.gradient_end = kBackdropPresets[m.index].end;
    return changed(message);
  }
  EditorTask on(const bm::EditColor& m, const BackdropMessage&) {
    // Remembers which end is edited and fills the field with the colour's present value, then
    // gives the field the keyboard.
    b_.color_end = m.end;
    b_.color_text = backdrop_hex(edited_color(b_, m.end));
    return EditorTask::focus_widget(std::string(kBackdropColorFieldId));
  }
  EditorTask on(const bm::CloseColorEditor&, const BackdropMessage&) {
    b_.color_text.reset();
    // The canvas becomes the focused control while the keyboard goes back to the controls widget,
    // since the field is about to vanish.
    return focus_widget(s_, std::string(kBackdropCanvasId), kBackdropControlsId);
  }
  EditorTask on(const bm::ColorTextChanged& m, const BackdropMessage& message) {
    // The text is stored even when it is not a colour yet, so a half-typed value stays in the
    // field. The setting changes only once six digits are there.
    b_.color_text = m.text;
    b_.color_end = m.end;
    const auto color = parse_hex_field(m.text);
    if (!color) return EditorTask::none();
    edited_color(b_, m.end) = *color;
    return changed(message);
  }
  EditorTask on(const bm::SetSlider& m, const BackdropMessage& message) {
    // NaN would pass through the clamps below unchanged, so values that are not finite are refused
    // first.
    if (!std::isfinite(m.value)) return EditorTask::none();
    const ImageSize size = editor_image_size(s_);
    const double w = size.width, h = size.height;
    const double v = round_half_away(m.value);
    if (m.key == "blur") {
      b_.blur = std::clamp(v, 0.0, 100.0);
    } else if (m.key == "shadow") {
      b_.shadow = std::clamp(v, 0.0, 100.0);
    } else if (m.key == "gradient_angle") {
      b_.gradient_angle = std::clamp(v, 0.0, 360.0);
    } else if (m.key == "corners") {
      // The limits follow the picture. For 4000 × 3000 the corners go up to 750, a quarter of the
      // shorter side, and the spacing up to 2000, half of the longer one. The fixed caps of 8192
      // and 16384 matter only for very large pictures.
      b_.corners = std::clamp(v, 0.0, std::min(std::min(w, h) * 0.25, 8192.0));
    } else if (m.key == "spacing") {
      b_.spacing = saturate_u32(std::clamp(v, 0.0, std::min(std::max(w, h) * 0.5, 16384.0)));
    } else {
      return EditorTask::none();
    }
    return changed(message);
  }
  EditorTask on(const bm::SliderPressed& m, const BackdropMessage&) {
    b_.slider_key = m.key;
    // slider_step follows a drag: 0 means pressed with nothing recorded yet, 1 means the drag has
    // its undo step, and 2 means no drag is going on. backdrop_record_undo reads it together with
    // slider_key.
    b_.slider_step = 0;
    s_.focused_id = m.key;
    return EditorTask::none();
  }
  EditorTask on(const bm::SliderReleased&, const BackdropMessage&) {
    b_.slider_step = 2;
    return EditorTask::none();
  }
  EditorTask on(const bm::SetCanvasAspect& m, const BackdropMessage& message) {
    if (m.index >= kBackdropAspects.size()) return EditorTask::none();
    b_.aspect = m.index;
    // Another aspect gives the canvas another shape, so a manual zoom and position is dropped
    // along with it.
    s_.view_transform.reset();
    return changed(message);
  }
  EditorTask on(const bm::ChooseImage&, const BackdropMessage&) {
    // Only one dialog is open at a time. Each new one gets its own generation, which its answer
    // must carry.
    if (b_.choosing) return EditorTask::none();
    b_.choosing = true;
    ++b_.dialog_generation;
    return choose_image_dialog(services_, b_.dialog_generation);
  }
  EditorTask on(const bm::ImageChosen& m, const BackdropMessage& message) {
    // Undo, redo and reset raise the generation and clear choosing, so a dialog opened before them
    // cannot change the settings afterwards.
    if (!b_.choosing || m.generation != b_.dialog_generation) return EditorTask::none();
    // Cleared before the path is looked at, so a cancelled dialog also allows the next one.
    b_.choosing = false;
    if (s_.saving || !m.path) return EditorTask::none();
    b_.slider_step = 2;
    // The counter only grows, while image_request can go back by undo. After request 3 is undone
    // to 2, the next picture gets 4, so a late result for 3 cannot be taken for it.
    ++b_.image_request_counter;
    b_.image_request = b_.image_request_counter;
    b_.image_path = *m.path;
    // The old picture is not lost: the snapshot taken earlier still shares it, so undo brings it
    // back without decoding again.
    b_.background.reset();
    b_.image_error.reset();
    b_.preview.reset();
    EditorTask task = load_background(*m.path, s_, host_, *b_.image_request);
    task.append(changed(message));
    return task;
  }
  EditorTask on(const bm::BackgroundLoaded& m, const BackdropMessage&) {
    // The result also goes to stored steps with the same request. If the user undid the choice
    // while it was loading, its settings wait in the redo list with no picture, and redo would
    // otherwise restore them empty.
    for (auto* stack : {&b_.undo, &b_.redo}) {
      for (BackdropSnapshot& entry : *stack) {
        if (entry.image_request == m.request) take_background(entry.background, entry.image_error, m.result);
      }
    }
    // Another picture, or none, is current by now, so the visible preview is not affected.
    if (b_.image_request != m.request) return EditorTask::none();
    take_background(b_.background, b_.image_error, m.result);
    return backdrop_request_preview(s_, services_);
  }
  EditorTask on(const bm::PreviewReady& m, const BackdropMessage&) {
    // Only the job that is marked as running may end the run; an answer with another generation
    // and revision changes nothing.
    if (!b_.preview_running || std::pair{m.generation, m.revision} != b_.running_key) return EditorTask::none();
    b_.preview_running = false;
    b_.preview_started.reset();
    // A finished job may still be out of date because the input or the settings moved on. Its
    // result is then ignored, but the run is over all the same.
    if (m.generation == s_.source_generation && m.revision == b_.preview_revision) {
      if (m.result) {
        b_.preview = *m.result;
        // The status line is cleared only if it still shows the last preview error, so a message
        // from elsewhere, such as a failed save, stays.
        if (b_.last_preview_error && s_.status_text == b_.last_preview_error) s_.status_text.reset();
        b_.last_preview_error.reset();
      } else {
        // For the same reason a new error replaces an empty status or an earlier preview error,
        // but no other text.
        if (!s_.status_text || (b_.last_preview_error && b_.last_preview_error == s_.status_text)) {
          s_.status_text = m.result.error();
        }
        b_.last_preview_error = m.result.error();
      }
    }
    // Reached after results that were used and after outdated ones, so a preview requested during
    // the run can start now that preview_running is false.
    return backdrop_start_preview(b_, services_);
  }
  EditorTask on(const bm::StepInput& m, const BackdropMessage&) {
    // The suggested values are set when the first picture is loaded, so stepping is ignored until
    // then.
    if (!b_.suggested) return EditorTask::none();
    return step(m.step);
  }

 public:
  // Moves to the input `by` steps away, clamped to the inputs; nothing when
  // that is the current one.
  EditorTask step(std::int32_t by) {
    if (s_.inputs.empty()) return EditorTask::none();
    const std::int64_t last = static_cast<std::int64_t>(s_.inputs.size()) - 1;
    // Computed in signed 64 bits, so a negative step cannot wrap. At index 3 of 5 inputs a step of
    // 10 ends at 4, and a step of -1 at index 0 stays there and does nothing.
    const std::int64_t wanted = std::clamp<std::int64_t>(static_cast<std::int64_t>(s_.current_index) + by, 0, last);
    if (static_cast<std::size_t>(wanted) == s_.current_index) return EditorTask::none();
    // The old flag stays cancelled for the jobs that hold it, and new jobs get a fresh one.
    // Reusing the flag would cancel the next input's load as well.
    core::request_cancel(s_.cancel_flag);
    s_.cancel_flag = core::new_cancel_flag();
    s_.current_index = static_cast<std::size_t>(wanted);
    // Raising the generation makes late results for the previous input fail their comparison.
    ++s_.source_generation;
    s_.preview.reset();
    s_.frame_image.reset();
    s_.status_text.reset();
    s_.view_transform.reset();
    core::request_cancel(b_.preview_cancel);
    // The waiting and shown previews and the source copy belong to the old input. The settings are
    // kept for the next one, and preview_running is left alone, since the running job still
    // reports back through PreviewReady.
    b_.pending_preview.reset();
    b_.preview.reset();
    b_.source.reset();
    return editor_request_preview(s_, window_, host_.inputs, host_.seams);
  }

 private:
  EditorTask on(const bm::UsePhotoColor& m, const BackdropMessage& message) {
    // Mode and colour change under one message and so form a single undo step.
    b_.mode = "plain";
    b_.plain_color = m.rgb;
    return changed(message);
  }
  EditorTask on(const bm::UsePhotoGradient& m, const BackdropMessage& message) {
    b_.mode = "gradient";
    b_.gradient_start = m.start;
    b_.gradient_end = m.end;
    return changed(message);
  }
  EditorTask on(const bm::Undo&, const BackdropMessage&) { return restore(b_.undo, b_.redo); }
  EditorTask on(const bm::Redo&, const BackdropMessage&) { return restore(b_.redo, b_.undo); }

  // Undo and redo are the same move in opposite directions: the current settings go onto one list
  // and the newest entry of the other becomes current. It does not use changed(), which would
  // record a new step and clear the redo list.
  EditorTask restore(std::vector<BackdropSnapshot>& from, std::vector<BackdropSnapshot>& to) {
    if (from.empty()) return EditorTask::none();
    BackdropSnapshot entry = std::move(from.back());
    from.pop_back();
    to.push_back(backdrop_snapshot(b_, s_.output_format));
    // The format is kept outside the backdrop state, so it is returned and stored here, and the
    // output name is refreshed below in case it differs.
    s_.output_format = backdrop_restore_snapshot(b_, entry);
    EditorTask task = backdrop_request_preview(s_, services_);
    task.append(output_suffix(s_, window_));
    return task;
  }

  EditorHost& host_;
  ui::WindowId window_;
  EditorState& s_;
  BackdropState& b_;
  const BackdropServices& services_;
  BackdropSnapshot before_;
};

// The host's own handling of a loaded picture, then the editor's: the
// suggested settings, the source copy and the first preview.
EditorTask picture_loaded(EditorHost& host, ui::WindowId window, const Message& message,
                          const BackdropServices& services) {
  // The copy has no backdrop_update, so the editor_update call below does its plain handling and
  // does not come back here without end.
  EditorSeams inner = host.seams;
  inner.backdrop_update = nullptr;
  EditorHost plain{host.editors, host.inputs, host.engines, host.track_jobs, host.runtime, inner};
  EditorTask task = editor_update(plain, window, message);
  // Looked up again after the update, since the window's editor may have changed or gone. A result
  // of an older generation, or a load that left no preview, needs nothing more.
  const auto found = host.editors.find(window);
  if (found == host.editors.end() || !found->second.backdrop) return task;
  EditorState& s = found->second;
  const auto& loaded = std::get<msg::PreviewLoaded>(message.value);
  if (loaded.generation != s.source_generation || !s.preview) return task;
  // Must come before the preview request, as it sets the source copy, the cache and, for the first
  // picture, the suggested settings.
  backdrop_image_loaded(s);
  task.append(backdrop_request_preview(s, services));
  // The "From photo" swatches come from the picture's own colours.
  task.append(colors_request(s, window));
  // Until a control is focused the window's keys go to its key map, not to
  // whichever button the toolkit would focus first.
  if (!s.focused_id) task.append(EditorTask::focus_widget(std::string(kBackdropControlsId)));
  return task;
}

}  // namespace

std::string backdrop_hex(BackdropRgb color) {
  // Two upper-case digits for each channel: 255, 149, 0 gives "#FF9500", which parse_hex_field
  // reads back to the same colour.
  return fmt::format("#{:02X}{:02X}{:02X}", color.red, color.green, color.blue);
}

// Puts the settings back to their defaults. The suggested values, the undo lists and the request
// counter survive, so later steps and loads go on as before.
void backdrop_reset(BackdropState& b) {
  b.mode = "plain";
  b.plain_color = core::kParamWhite;
  b.gradient_start = kBackdropPresets[0].start;
  b.gradient_end = kBackdropPresets[0].end;
  b.gradient_angle = 45;
  // Before a first picture there is nothing suggested, and both values are 0.
  b.spacing = b.suggested ? b.suggested->first : 0;
  b.corners = b.suggested ? b.suggested->second : 0;
  b.shadow = 40;
  b.blur = 0;
  b.aspect = 0;
  b.image_path.reset();
  b.background.reset();
  b.image_error.reset();
  b.color_text.reset();
  b.image_request.reset();
  b.slider_step = 2;
  // Makes the answer of a dialog that is still open arrive too late to count.
  ++b.dialog_generation;
  b.choosing = false;
}

// Must copy the same fields that backdrop_restore_snapshot writes back, and a new setting also
// belongs in settings_equal. The picture is shared and not copied, so many steps can hold the same
// pixels.
BackdropSnapshot backdrop_snapshot(const BackdropState& b, std::string_view format) {
  BackdropSnapshot s;
  s.image_request = b.image_request;
  s.image_path = b.image_path;
  s.background = b.background;
  s.image_error = b.image_error;
  s.mode = b.mode;
  s.gradient_angle = b.gradient_angle;
  s.corners = b.corners;
  s.shadow = b.shadow;
  s.blur = b.blur;
  s.aspect = b.aspect;
  s.spacing = b.spacing;
  s.gradient_start = b.gradient_start;
  s.gradient_end = b.gradient_end;
  s.plain_color = b.plain_color;
  s.output_format = std::string(format);
  return s;
}

std::string backdrop_restore_snapshot(BackdropState& b, const BackdropSnapshot& s) {
  b.image_request = s.image_request;
  b.image_path = s.image_path;
  b.background = s.background;
  b.image_error = s.image_error;
  b.mode = s.mode;
  b.gradient_angle = s.gradient_angle;
  b.corners = s.corners;
  b.shadow = s.shadow;
  b.blur = s.blur;
  b.aspect = s.aspect;
  b.spacing = s.spacing;
  b.gradient_start = s.gradient_start;
  b.gradient_end = s.gradient_end;
  b.plain_color = s.plain_color;
  // What follows is not part of a snapshot but must not outlast the change: the open colour field,
  // the shown preview, a slider drag and a waiting dialog.
  b.color_text.reset();
  b.preview.reset();
  b.slider_step = 2;
  b.choosing = false;
  ++b.dialog_generation;
  return s.output_format;
}

void backdrop_record_undo(BackdropState& b, BackdropSnapshot before, std::string_view format,
                          const BackdropMessage& message) {
  // No step is made when nothing really changed. An unfinished drag then stays at 0, so its first
  // real change is still the one recorded.
  if (settings_equal(before, backdrop_snapshot(b, format))) return;
  const auto* slider = std::get_if<backdrop_msg::SetSlider>(&message);
  // Joins a drag into one step. Press blur at 0 and drag to 10, 25 and 40: the first value stores
  // the settings with blur 0 and sets the step to 1, the other two return here, and one undo goes
  // back to 0.
  if (slider && slider->key == b.slider_key && b.slider_step == 1) return;
  if (slider && slider->key == b.slider_key && b.slider_step == 0) {
    b.slider_step = 1;
  } else {
    // Any other change ends the drag's grouping, so slider values that arrive without a new press
    // each get their own step.
    b.slider_step = 2;
  }
  if (b.undo.size() >= kUndoLimit) b.undo.erase(b.undo.begin());
  b.undo.push_back(std::move(before));
  // The undone steps no longer follow from the current settings once a new change is made.
  b.redo.clear();
}

core::ParamMap backdrop_build_params(const BackdropState& b, std::string_view format) {
  using core::ParamValue;
  core::ParamMap params;
  params.emplace("mode", ParamValue::of_choice(b.mode));
  // The start of a gradient travels as "color", the same parameter that holds the plain colour in
  // the other modes.
  params.emplace("color", ParamValue::of_color(b.mode == "gradient" ? b.gradient_start : b.plain_color));
  params.emplace("gradient_end", ParamValue::of_color(b.gradient_end));
  params.emplace("gradient_angle", ParamValue::of_float(b.gradient_angle));
  params.emplace("spacing", ParamValue::of_int(b.spacing));
  params.emplace("corners", ParamValue::of_float(b.corners));
  params.emplace("shadow", ParamValue::of_float(b.shadow));
  params.emplace("blur", ParamValue::of_float(b.blur));
  params.emplace("format", ParamValue::of_choice(std::string(format)));
  // Aspect 0 sets no ratio and the parameter is left out. The dereference relies on every later
  // entry of the table having a ratio.
  if (b.aspect != 0 && b.aspect < kBackdropAspects.size()) {
    params.emplace("aspect_ratio", ParamValue::of_float(*kBackdropAspects[b.aspect].ratio));
  }
  // A chosen picture stays in the state when the mode changes, but its path is passed on in image
  // mode only.
  if (b.mode == "image" && b.image_path) params.emplace("image", ParamValue::of_file_ref(*b.image_path));
  return params;
}

void backdrop_image_loaded(EditorState& s) {
  if (!s.backdrop || !s.preview) return;
  BackdropState& b = *s.backdrop;
  const ImageSize size = editor_image_size(s);
  // Done for the first picture only: 4000 × 3000 suggests a spacing of 320, 8 percent of the
  // longer side, and corners of 90, 3 percent of the shorter. Later inputs keep the settings the
  // user has made.
  if (!b.suggested) {
    const double longer = std::max(size.width, size.height), shorter = std::min(size.width, size.height);
    b.suggested = std::pair{saturate_u32(round_half_away(longer * 0.08)), round_half_away(shorter * 0.03)};
    // Has to follow the assignment, because the reset reads the suggested values.
    backdrop_reset(b);
  }
  b.source = s.preview->picture ? rgba_picture(*s.preview->picture) : nullptr;
  // Previews cached so far were made from another source, so each loaded picture starts with an
  // empty cache.
  b.preview_cache = std::make_shared<BackdropPreviewCache>();
}

std::optional<std::pair<std::string, double>> backdrop_slider_value(const BackdropState& b, std::string_view key) {
  if (key == "blur") return std::pair{std::string(key), b.blur};
  if (key == "shadow") return std::pair{std::string(key), b.shadow};
  // Spacing is stored as a whole number and is converted so that all sliders share one value type.
  // An unknown key gives nothing.
  if (key == "spacing") return std::pair{std::string(key), static_cast<double>(b.spacing)};
  if (key == "corners") return std::pair{std::string(key), b.corners};
  if (key == "gradient_angle") return std::pair{std::string(key), b.gradient_angle};
  return std::nullopt;
}

std::vector<BackdropRgb> backdrop_photo_colors(const EditorState& s) {
  // Results are kept by input and number of colours. Until the matching one is finished the list
  // is empty, and so are the gradients made from it.
  const auto found = s.palette_results.find({s.current_index, colors_count(s)});
  if (found == s.palette_results.end() || !found->second.finished) return {};
  return found->second.colors;
}

std::vector<std::pair<BackdropRgb, BackdropRgb>> backdrop_photo_gradients(const EditorState& s) {
  const std::vector<BackdropRgb> colors = backdrop_photo_colors(s);
  std::vector<std::pair<BackdropRgb, BackdropRgb>> pairs;
  constexpr std::pair<std::size_t, std::size_t> kPairs[] = {{0, 1}, {0, 2}, {1, 2}};
  for (const auto& [a, b] : kPairs) {
    // The second index is the larger in each pair, so testing it covers both. Three colours give
    // three gradients, two give one, and a single colour gives none.
    if (b < colors.size()) pairs.emplace_back(colors[a], colors[b]);
  }
  return pairs;
}

// An empty optional means the message was not handled here, while a task, even an empty one, means
// it was. Windows without backdrop state always get the empty optional.
std::optional<EditorTask> backdrop_update(EditorHost& host, ui::WindowId window, const Message& message,
                                          const BackdropServices& services) {
  const auto found = host.editors.find(window);
  if (found == host.editors.end() || !found->second.backdrop) return std::nullopt;
  EditorState& s = found->second;
  if (const auto* backdrop = as<msg::Backdrop>(message)) {
    return Update(host, window, s, services).apply(backdrop->message);
  }
  if (const auto* format = as<msg::OutputFormatChosen>(message)) {
    return Update(host, window, s, services).set_output_format(format->word);
  }
  if (as<msg::Reset>(message)) return Update(host, window, s, services).reset();
  if (as<msg::PreviewLoaded>(message)) return picture_loaded(host, window, message, services);
  if (as<msg::NextInput>(message)) {
    // Skip on the failure panel: the next input, or the end of the batch.
    if (s.saving) return EditorTask::none();
    // Closing may end this window's state, so the result is returned at once and s is not touched
    // again.
    if (s.current_index + 1 >= s.inputs.size()) return editor_update(host, window, msg::Close{});
    return Update(host, window, s, services).step(1);
  }
  if (const auto* key = as<msg::KeyWithFocus>(message)) {
    const bool text_focused = key->field == kBackdropColorFieldId;
    std::optional<Message> translated = backdrop_key_message(s, key->key, key->modifiers, text_focused);
    EditorTask task;
    // Tab is also a key the toolkit can use to move its own focus, so the widget that matches the
    // focused control is focused again. The colour field and the canvas are named by their own
    // ids, and other controls share the controls widget.
    if (key->key.named == ui::Key::Named::Tab && s.focused_id) {
      const std::string& id = *s.focused_id;
      const bool own_widget = id == kBackdropColorFieldId || id == kBackdropCanvasId;
      task = EditorTask::focus_widget(own_widget ? id : std::string(kBackdropControlsId));
    }
    // The translated message goes through the host's whole update and not straight to Update,
    // since a key may stand for a message that is not handled here.
    if (translated) task.append(editor_update(host, window, std::move(*translated)));
    return task;
  }
  if (const auto* submitted = as<msg::FieldSubmitted>(message)) {
    // A pressed control takes the focus, then does what it stands for.
    s.focused_id = submitted->id;
    EditorTask task = EditorTask::focus_widget(std::string(kBackdropControlsId));
    if (submitted->inner) task.append(editor_update(host, window, *submitted->inner));
    return task;
  }
  return std::nullopt;
}

void backdrop_plug_seams(EditorSeams& seams, BackdropServices services) {
  // The services are copied into the closure, so they live as long as the seam does.
  seams.backdrop_update = [services](EditorHost& host, ui::WindowId window, const Message& message) {
    return backdrop_update(host, window, message, services);
  };
  seams.backdrop_params = [](const EditorState& state) {
    // Dereferences the backdrop state without a test, so this seam may be called only for an
    // editor that has one.
    return backdrop_build_params(*state.backdrop, state.output_format);
  };
}

}  // namespace quorvanta::desktop::editor
