// Moving an editor window on to its next input: what the move drops and
// keeps, which load each window kind starts after it, and that a long batch
// of skips leaves no threads, flags or memory behind.
#include "desktop/editor/editor_input_change.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>

#include "desktop/background/task_runner.h"
#include "desktop/editor/colors/colors.h"
#include "desktop/editor/editor_update.h"
#include "desktop/editor/media/media_source.h"
#include "desktop/editor/redaction/redact_canvas.h"
#include "desktop/jobs/editor_output.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/desktop/editor/host_fixture.h"

namespace quorvanta::desktop::editor {
namespace {

using A = ui::Action<Message>;
using testing::loaded_state;

// The bleep editor's state grows with that editor: whichever of its known
// fields exist are changed here and read back after the move.
template <class T>
void stir_bleep(T& bleep) {
  // The requires test depends on T, so the branch for a field that BleepState lacks is dropped at
  // compile time. This works only inside a template; in a plain function the missing member would
  // be a compile error.
  if constexpr (requires { bleep.message; }) bleep.message = "old";
  if constexpr (requires { bleep.key_count; }) bleep.key_count = 7;
  if constexpr (requires { bleep.next_id; }) bleep.next_id = 7;
  if constexpr (requires { bleep.revision; }) bleep.revision = 7;
}
template <class T>
void expect_initial_bleep(const T& bleep) {
  // When the type has an equality operator, this one comparison covers every field that the
  // operator looks at. The field checks below still name the culprit, and they are the only checks
  // if there is no such operator.
  if constexpr (std::equality_comparable<T>) {
    EXPECT_EQ(bleep, T{});
  }
  if constexpr (requires { bleep.message; }) {
    EXPECT_FALSE(bleep.message);
  }
  if constexpr (requires { bleep.key_count; }) {
    EXPECT_EQ(bleep.key_count, 0u);
  }
  if constexpr (requires { bleep.next_id; }) {
    EXPECT_EQ(bleep.next_id, 0u);
  }
  if constexpr (requires { bleep.revision; }) {
    EXPECT_EQ(bleep.revision, 0u);
  }
}

// Compares which object two handles own, not the pointer they hold. The handle made in busy_state
// holds a null pointer, so a comparison of pointers would also match an empty handle. Two handles
// have the same owner when neither sorts before the other.
bool same_owner(const jobs::MediaHandle& a, const jobs::MediaHandle& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

// A window on the first of three inputs with a picture, a user view and
// every editor's sub-state in the middle of its work.
EditorState busy_state() {
  EditorState s = loaded_state(40, 30);
  s.inputs = {std::filesystem::path("/p/a.png"), std::filesystem::path("/p/b.png"), std::filesystem::path("/p/c.png")};
  s.frame_image = jobs::ImageHandle{9, 1, 1, nullptr};
  s.aspect_preset = 3;
  s.view_transform = ViewTransform{2, 5, 5};
  s.status_text = "Frame limited";
  s.saving = true;
  s.focused_id = "crop-0-width";

  s.colors = ColorsState{};
  s.colors->note = "Copied #FFFFFF";
  s.colors->copied = 2;
  // The 5 stands for a note timer that is already running; the move must leave the counter above
  // it.
  s.colors->note_generation = 5;

  s.trim = media_timeline_new(true);
  // Shares ownership of an int but points to null: enough to follow the handle through the move
  // without opening any media.
  s.trim->media_handle = jobs::MediaHandle(std::make_shared<int>(1), nullptr);
  s.trim->timeline_media = jobs::MediaSourceInfo{};

  s.bleep = BleepState{};
  stir_bleep(*s.bleep);

  s.video_crop = VideoCropState{};
  s.video_crop->frame_loaded = true;
  s.video_crop->frame_time = 3;

  s.video_redact = VideoRedactState{};
  // Differs from the 20 of a fresh state, so that a reset can be told from a value that was left
  // alone.
  s.video_redact->blur_strength = 5;

  s.redact = redact_state_new(true);
  s.redact->source_image = jobs::ImageHandle{10, 1, 1, nullptr};
  s.redact->model.regions.push_back(core::RedactRegion{{1, 1, 4, 4}, {}, {}, {}});
  s.redact->model.clean->enabled[2] = false;

  s.annotate = AnnotateState{};
  s.annotate->heic_output = true;
  s.annotate->revision = 4;
  s.annotate->tool = AnnotationKind::Arrow;
  s.annotate->preview_in_flight = true;

  s.vectorize = vectorize_state_new();
  // Describes a render that has not answered yet. Its trace 2 and render 3 match trace_generation
  // and render_number below, so after the move the test can tell the kept record from the counters
  // that start again.
  s.vectorize->render_in_flight = true;
  s.vectorize->in_flight_source = 0;
  s.vectorize->in_flight_trace = 2;
  s.vectorize->in_flight_render = 3;
  s.vectorize->preset = "photo";
  s.vectorize->divider = 0.2f;
  s.vectorize->trace_generation = 2;
  s.vectorize->render_number = 3;
  return s;
}

// A host over fake seams; tasks are looked at, or run on a real runner.
class EditorInputChange : public testing::HostTest {
 protected:
  // Puts the state under a new id in the map that the host works on. Tests pass that id to
  // editor_update and look the state up again afterwards, because an update may erase the entry.
  ui::WindowId open(EditorState state) {
    const ui::WindowId window = ui::WindowId::unique();
    editors.insert_or_assign(window, std::move(state));
    return window;
  }
  // Collects the labels of the background jobs in order and passes over other actions, such as
  // closing a window. Comparing the result with a one-element list therefore also proves that no
  // second job was started.
  static std::vector<std::string> labels(const EditorTask& task) {
    std::vector<std::string> out;
    for (const auto& action : task.actions()) {
      if (const auto* perform = std::get_if<A::Perform>(&action.value)) out.push_back(perform->label);
    }
    return out;
  }

  // The jobs capture this fixture and use mutex, inbox and arrived. These are declared after
  // runner and so destroyed before it, which is why the runner is shut down here, while they still
  // exist.
  void TearDown() override { runner.shutdown(); }

  // Starts each background job of a task on the runner and drops its other actions. The task is
  // taken by value, so its own copies of the work are gone when this returns and only the running
  // jobs can still hold an input's flag.
  void run(EditorTask task, ui::WindowId window) {
    for (auto& action : task.actions()) {
      if (auto* perform = std::get_if<A::Perform>(&action.value)) {
        if (perform->label == "editor preview") ++started;
        // Counted on the test thread before the job is handed over, so pump_all can't see all
        // answers in while a job is still on its way to the runner. The three counters are used on
        // the test thread only and need no lock.
        ++spawned;
        (void)runner.spawn([this, work = perform->work, window]() mutable {
          // The work runs outside the lock, so jobs on several threads overlap as they would in
          // use; the lock covers just the hand-over of the answer.
          Message m = work();
          // Let go of what the work holds before answering, so that once every
          // answer is in no task still holds an input's flag.
          work = {};
          std::lock_guard lock(mutex);
          inbox.emplace_back(window, std::move(m));
          arrived.notify_all();
        });
      }
    }
  }
  // Hands every answer to the update until all started tasks answered.
  bool pump_all() {
    // Each turn waits at most 50 ms, so a job that never answers ends the loop after about 200
    // seconds with false, not with a hang. Jobs started by an answer raise spawned and are waited
    // for as well.
    for (int i = 0; i < 4000 && answered < spawned; ++i) {
      std::unique_lock lock(mutex);
      arrived.wait_for(lock, std::chrono::milliseconds(50), [&] { return !inbox.empty(); });
      while (!inbox.empty()) {
        auto [window, m] = std::move(inbox.front());
        inbox.pop_front();
        ++answered;
        // The update runs without the lock, since workers need it to deliver their answers. The
        // message was moved out and popped before this, so new arrivals can't disturb it.
        lock.unlock();
        run(editor_update(host, window, std::move(m)), window);
        lock.lock();
      }
    }
    return answered >= spawned;
  }

  background::TaskRunner runner{4};  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<std::pair<ui::WindowId, Message>> inbox;
  std::size_t started = 0, spawned = 0, answered = 0;
};

TEST_F(EditorInputChange, NothingOfTheOldInputSurvivesTheMove) {
  EditorState s = busy_state();
  // The copies share their flags with the state. They keep the old flags alive after the state
  // replaces them, so the test can still see whether each one was set.
  const core::CancelFlag old_flag = s.cancel_flag;
  const core::CancelFlag old_frame = s.video_crop->cancel;
  const core::CancelFlag old_scan = s.redact->model.scan_cancel;
  const core::CancelFlag old_annotation = s.annotate->preview_cancel;
  const core::CancelFlag old_render = s.vectorize->render_cancel;
  const core::CancelFlag old_trace = s.vectorize->trace_cancel;
  const core::CancelFlag old_strip = s.trim->strip_cancel;
  const jobs::MediaHandle handle = s.trim->media_handle.value();

  ASSERT_TRUE(editor_reset_tool_states(s));

  EXPECT_EQ(s.current_index, 1u);
  EXPECT_EQ(s.source_generation, 1u);
  EXPECT_TRUE(jobs::cancel_requested(old_flag));
  // A new flag object, not the old one cleared: clearing it would let the old input's jobs carry
  // on, and leaving it set would cancel the new input's load.
  EXPECT_NE(s.cancel_flag, old_flag);
  EXPECT_FALSE(jobs::cancel_requested(s.cancel_flag));
  EXPECT_FALSE(s.preview);
  EXPECT_FALSE(s.frame_image);
  EXPECT_EQ(s.aspect_preset, 0u);
  EXPECT_FALSE(s.view_transform);
  EXPECT_FALSE(s.status_text);
  EXPECT_FALSE(s.saving);
  EXPECT_EQ(s.width_text, "");
  EXPECT_EQ(s.height_text, "");
  EXPECT_FALSE(s.focused_id);

  // A check-mark timer of the old input carries note generation 5.
  EXPECT_FALSE(s.colors->note);
  EXPECT_FALSE(s.colors->copied);
  // The counter has to go on rising. If it went back to 0, a few notes on the new input would
  // bring it to 5 again, and the old timer would look current.
  EXPECT_GT(s.colors->note_generation, 5u);

  ASSERT_TRUE(s.trim);
  EXPECT_TRUE(s.trim->audio_only);
  ASSERT_TRUE(s.trim->media_handle);
  // The player handle is carried over to the next input, while the media information read from the
  // old one is dropped.
  EXPECT_TRUE(same_owner(*s.trim->media_handle, handle));
  EXPECT_FALSE(s.trim->timeline_media);
  EXPECT_TRUE(jobs::cancel_requested(old_strip)) << "the old strip worker stops";

  ASSERT_TRUE(s.bleep);
  expect_initial_bleep(*s.bleep);

  ASSERT_TRUE(s.video_crop);
  EXPECT_FALSE(s.video_crop->frame_loaded);
  EXPECT_EQ(s.video_crop->frame_time, 0);
  EXPECT_TRUE(jobs::cancel_requested(old_frame));
  EXPECT_FALSE(jobs::cancel_requested(s.video_crop->cancel));

  ASSERT_TRUE(s.video_redact);
  EXPECT_EQ(s.video_redact->blur_strength, 20.0);

  ASSERT_TRUE(s.redact);
  EXPECT_TRUE(s.redact->model.regions.empty());
  EXPECT_FALSE(s.redact->source_image);
  EXPECT_TRUE(jobs::cancel_requested(old_scan));

  ASSERT_TRUE(s.annotate);
  EXPECT_TRUE(s.annotate->heic_output) << "the one choice carried over";
  EXPECT_EQ(s.annotate->revision, 0u);
  EXPECT_EQ(s.annotate->tool, AnnotationKind::Select);
  EXPECT_FALSE(s.annotate->preview_in_flight);
  EXPECT_TRUE(jobs::cancel_requested(old_annotation));
  EXPECT_FALSE(jobs::cancel_requested(s.annotate->preview_cancel));

  // The running render keeps its record and its set flag; the rest is new.
  const VectorizeState initial = vectorize_state_new();
  ASSERT_TRUE(s.vectorize);
  // A render that is still running outlives the move, so its record has to stay until the answer
  // comes. It still names trace 2 and render 3 although the counters beside it are back at their
  // initial values, so the two must not be taken for each other.
  EXPECT_TRUE(s.vectorize->render_in_flight);
  EXPECT_EQ(s.vectorize->in_flight_trace, 2u);
  EXPECT_EQ(s.vectorize->in_flight_render, 3u);
  // The same flag object has to stay in place, because the running render watches that one. The
  // trace gets a new flag instead, so that a trace for the next input does not start out
  // cancelled.
  EXPECT_EQ(s.vectorize->render_cancel, old_render);
  EXPECT_TRUE(jobs::cancel_requested(s.vectorize->render_cancel));
  EXPECT_TRUE(jobs::cancel_requested(old_trace));
  EXPECT_NE(s.vectorize->trace_cancel, old_trace);
  EXPECT_EQ(s.vectorize->preset, initial.preset);
  EXPECT_EQ(s.vectorize->divider, initial.divider);
  EXPECT_EQ(s.vectorize->trace_generation, initial.trace_generation);
  EXPECT_EQ(s.vectorize->render_number, initial.render_number);
}

TEST_F(EditorInputChange, TheCleanChoicesSurviveOnlyWhileTheBatchKeepsThem) {
  // The first two fields are the setup, with keep going into save_all_remaining; the last two are
  // what the third switch and the face style must be after the move.
  struct Case {
    bool clean;
    bool keep;
    bool third_on;
    redact::RedactStyle faces;
  };
  for (const Case c : {Case{true, false, true, redact::RedactStyle::Blur}, Case{true, true, false, redact::RedactStyle::Solid}}) {
    EditorState s = loaded_state(10, 10);
    s.inputs.push_back(std::filesystem::path("/p/b.png"));
    s.redact = redact_state_new(c.clean);
    // Both cases start with the third switch off and faces solid. Without keep they return to on
    // and Blur, the fresh values; with keep they stay off and Solid. The drawn region goes in
    // both, as it belongs to the old picture.
    s.redact->model.clean->enabled[2] = false;
    s.redact->model.clean->face_style = redact::RedactStyle::Solid;
    s.redact->model.regions.push_back(core::RedactRegion{{1, 1, 4, 4}, {}, {}, {}});
    s.save_all_remaining = c.keep;
    ASSERT_TRUE(editor_reset_tool_states(s));
    ASSERT_TRUE(s.redact->model.clean);
    EXPECT_TRUE(s.redact->clean_for_sharing);
    EXPECT_EQ(s.redact->model.clean->enabled, (std::array<bool, 6>{true, true, c.third_on, true, true, true})) << c.keep;
    EXPECT_EQ(s.redact->model.clean->face_style, c.faces) << c.keep;
    EXPECT_TRUE(s.redact->model.regions.empty());
  }
  // The plain window starts from the empty state, kept settings or not.
  EditorState plain = loaded_state(10, 10);
  plain.inputs.push_back(std::filesystem::path("/p/b.png"));
  plain.redact = redact_state_new(false);
  plain.redact->model.regions.push_back(core::RedactRegion{{1, 1, 4, 4}, {}, {}, {}});
  // Set to Blur because a fresh state has Solid: the last check then shows that save_all_remaining
  // does not carry the style over in a window without clean choices.
  plain.redact->model.style = redact::RedactStyle::Blur;
  plain.save_all_remaining = true;
  ASSERT_TRUE(editor_reset_tool_states(plain));
  EXPECT_FALSE(plain.redact->model.clean);
  EXPECT_TRUE(plain.redact->model.regions.empty());
  EXPECT_EQ(plain.redact->model.style, redact::RedactStyle::Solid);
}

// The counterpart of the busy window above: with no render in flight there is no record to keep,
// so even the preset goes back to its initial value.
TEST_F(EditorInputChange, AnIdleVectorizeWindowGetsAWhollyFreshState) {
  EditorState s = loaded_state(10, 10);
  s.inputs.push_back(std::filesystem::path("/p/b.png"));
  s.vectorize = vectorize_state_new();
  s.vectorize->preset = "photo";
  ASSERT_TRUE(editor_reset_tool_states(s));
  EXPECT_FALSE(s.vectorize->render_in_flight);
  EXPECT_EQ(s.vectorize->preset, vectorize_state_new().preset);
}


TEST_F(EditorInputChange, TheLastInputClosesTheWindow) {
  EditorState s = loaded_state(10, 10);
  s.inputs = {std::filesystem::path("/p/a.png"), std::filesystem::path("/p/b.png"), std::filesystem::path("/p/c.png")};
  s.current_index = 2;
  // The direct call changes the state it is given, so it works on a copy and the window below
  // still starts on its last input.
  EditorState copy = s;
  EXPECT_FALSE(editor_reset_tool_states(copy));
  // One past the last of three inputs: the index moves on even when the answer is false, so it
  // must not be used to look up an input after that.
  EXPECT_EQ(copy.current_index, 3u);

  const ui::WindowId window = open(std::move(s));
  const EditorTask task = editor_update(host, window, msg::NextInput{});
  EXPECT_NE(task.find<A::CloseWindow>(), nullptr);
  // The update erases the window's state itself, so a reference into the map taken before the call
  // would dangle.
  EXPECT_FALSE(editors.contains(window));
}

TEST_F(EditorInputChange, EachKindStartsItsOwnLoad) {
  struct Case {
    const char* name;
    std::function<void(EditorState&)> make;
    const char* label;
  };
  // The sub-states that are present decide the load, and some kinds have two. Video redaction has
  // redact as well as video_redact and must get the video load, while redact alone gets the
  // picture preview. Crop has none of them and is the fallback.
  const std::vector<Case> cases = {
      {"trim", [](EditorState& s) { s.trim = media_timeline_new(false); }, "load media source"},
      {"bleep",
       [](EditorState& s) {
         s.trim = media_timeline_new(true);
         s.bleep = BleepState{};
       },
       "load media source"},
      {"video redaction",
       [](EditorState& s) {
         s.redact = RedactState{};
         s.video_redact = VideoRedactState{};
       },
       "load video preview"},
      {"redaction", [](EditorState& s) { s.redact = redact_state_new(true); }, "editor preview"},
      {"vectorize", [](EditorState& s) { s.vectorize = vectorize_state_new(); }, "editor preview"},
      {"colours", [](EditorState& s) { s.colors = ColorsState{}; }, "editor preview"},
      {"annotation", [](EditorState& s) { s.annotate = AnnotateState{}; }, "editor preview"},
      {"add background", [](EditorState& s) { s.backdrop = editor_initial_plain_state(); }, "editor preview"},
      {"crop", [](EditorState&) {}, "load crop source"},
  };
  for (const Case& c : cases) {
    EditorState s = loaded_state(10, 10);
    s.inputs = {std::filesystem::path("/p/a.png"), std::filesystem::path("/p/b.png")};
    c.make(s);
    const ui::WindowId window = open(std::move(s));
    const EditorTask task = editor_update(host, window, msg::NextInput{});
    EXPECT_EQ(labels(task), std::vector<std::string>{c.label}) << c.name;
    ASSERT_TRUE(editors.contains(window)) << c.name;
    EXPECT_EQ(editors.at(window).source_generation, 1u) << c.name;
    if (std::string_view(c.label) == "editor preview") {
      // The new file name shows at once, but the output name is a placeholder until the load has
      // answered.
      EXPECT_EQ(editors.at(window).output_name_label, kLoadingOutputName) << c.name;
      EXPECT_EQ(editors.at(window).source_name, "b.png") << c.name;
      // The load answers under the new generation.
      const auto* perform = task.find<A::Perform>();
      // Runs the job right here on the test thread. Only the kind of the answer and its generation
      // are checked, not whether a picture could be read.
      const Message answer = perform->work();
      const auto* loaded = std::get_if<msg::PreviewLoaded>(&answer.value);
      ASSERT_NE(loaded, nullptr) << c.name;
      EXPECT_EQ(loaded->generation, 1u) << c.name;
    }
  }
}

TEST(EditorSmallOperations, ABrushStrokeHasNoHandles) {
  redact::RedactState model;
  model.regions.push_back(core::RedactRegion{{10, 10, 40, 40}, {}, {}, {}});
  model.regions.push_back(core::RedactRegion{{10, 10, 40, 40}, core::RedactStroke{}, {}, {}});
  const ViewTransform view{1, 0, 0};
  EXPECT_EQ(redact::redact_handle_hit(model, 0, view, 10, 10), (std::pair{std::size_t{0}, HandleKind::TopLeft}));
  // The same rectangle and pointer as region 0, whose top-left corner is hit exactly; only the
  // stroke makes the difference. An index past the end, as in the next line, also gives None and
  // does not read the list.
  EXPECT_EQ(redact::redact_handle_hit(model, 1, view, 10, 10), (std::pair{std::size_t{1}, HandleKind::None}));
  EXPECT_EQ(redact::redact_handle_hit(model, 2, view, 10, 10), (std::pair{std::size_t{2}, HandleKind::None}));
}

// ---- a long batch of skips on the real task runner ----

std::size_t process_threads() {
  // Linux lists one entry for each thread of the process in this directory.
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

std::size_t resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // Skips the six characters of the key; stoul passes over the blanks before the number and
    // stops at the unit, which is kB.
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  }
  return 0;
}

TEST_F(EditorInputChange, AThousandSkipsLeaveNoThreadsFlagsOrMemoryBehind) {
  const std::filesystem::path first = dir / "a.png", second = dir / "b.png";
  quorvanta::testing::write_image(first, quorvanta::testing::pattern_image(core::PixelLayout::Rgba8, 32, 24), "png");
  quorvanta::testing::write_image(second, quorvanta::testing::pattern_image(core::PixelLayout::Rgba8, 24, 32), "png");
  constexpr std::size_t kSkips = 1000;
  std::vector<EditorInput> inputs;
  // One input more than there are skips: 1000 skips from index 0 end on index 1000, the last
  // input, and the window stays open.
  for (std::size_t i = 0; i <= kSkips; ++i) inputs.emplace_back(i % 2 ? second : first);
  EditorState state = editor_state_new(std::move(inputs), {}, std::nullopt);
  state.annotate = AnnotateState{};
  const ui::WindowId window = ui::WindowId::unique();
  editors.insert_or_assign(window, std::move(state));

  const std::size_t idle_threads = process_threads();
  // Weak pointers, since a strong copy would itself keep alive the flags whose release is tested.
  std::vector<std::weak_ptr<core::CancelFlagState>> flags;
  std::size_t rss_after_warm_up = 0;
  for (std::size_t i = 0; i < kSkips; ++i) {
    // Taken before the skip, because the update puts a new flag in its place.
    flags.push_back(editors.at(window).cancel_flag);
    run(editor_update(host, window, msg::NextInput{}), window);
    // Now and then the answers catch up, as they do between a person's clicks.
    if (i % 50 == 49) {
      ASSERT_TRUE(pump_all());
    }
    // Skip 199 is also a catch-up turn (199 % 50 is 49), so the memory is read with no job
    // outstanding.
    if (i == 199) rss_after_warm_up = resident_kib();
  }
  ASSERT_TRUE(pump_all());
  ASSERT_TRUE(editors.contains(window));
  EXPECT_EQ(editors.at(window).current_index, kSkips);
  EXPECT_EQ(started, kSkips) << "one preview load per skip";

  // Every task of an input left has let go of that input's flag.
  std::size_t held = 0;
  for (const auto& flag : flags) held += flag.expired() ? 0 : 1;
  EXPECT_EQ(held, 0u);
  EXPECT_LE(runner.thread_count(), 4u);
  EXPECT_LE(process_threads(), idle_threads + runner.thread_count());
  // 800 further inputs kept nothing each: far below one copy of a picture per input.
  EXPECT_LT(resident_kib(), rss_after_warm_up + 8 * 1024);
}

}  // namespace
}  // namespace quorvanta::desktop::editor
