/*
 * Checks how the engine registry is built, when its waiting entries start outside programs, and
 * how defaults come from environment variables. The fixture's tests usually write a shell script
 * into a temporary folder, point an environment variable at it and only then make the
 * configuration and the registry. Scripts that append to a log or leave a marker file let a test
 * tell whether, and how often, a program was started. Deferred registries are compared with an
 * eager build or with the answers a finished entry gives. The later plain tests pass fake lookups
 * or settings straight in and need no scripts.
 */
#include "engines/registry/registry_build.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "core/catalog/operation_catalog.h"
#include "core/intake/intake.h"
#include "core/intake/pinned_inputs.h"
#include "core/job/job_context.h"
#include "engines/archive/archive_engine.h"
#include "engines/registry/media_engine.h"
#include "engines/registry/unavailable_engine.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::registry {
namespace {

// Keeps the registry's own order, so the result compares directly with kOrder. The views own no
// text, so a caller keeps its registry alive while it uses them.
std::vector<std::string_view> ids(const core::EngineRegistry& registry) {
  std::vector<std::string_view> out;
  for (const auto& entry : registry.entries) out.push_back(entry->engine->engine_id());
  return out;
}

// Position matters as well as membership: tests below index entries[6] for "archive-builtin" and
// entries[13] for "media-ffmpeg", counting from 0. Inserting or moving an id means updating those
// indexes and the rebuild test's positions.
const std::vector<std::string_view> kOrder = {
    "builtin-raster", "birefnet-visioncpp", "apple-vision",  "text",         "text-subtitles", "sheet-rs",
    "archive-builtin", "image-tools",       "image-metadata", "heic-imageio", "vector",         "pdf-metadata",
    "media-metadata", "media-ffmpeg",       "ocr-text",      "apple-documents", "pdf",          "platform-actions"};

// Points QUORVANTA_FFMPEG at a program for the test's lifetime.
class FfmpegOverride {
 public:
  // The variable belongs to the whole process, so the override has to exist before the
  // configuration is made and stay in scope until the last job or probe that may start the
  // program.
  explicit FfmpegOverride(const std::filesystem::path& program) { ::setenv("QUORVANTA_FFMPEG", program.c_str(), 1); }
  // Unsets the variable instead of putting back an earlier value. Two of these must not overlap,
  // because the end of the inner one would also remove the outer one's setting.
  ~FfmpegOverride() { ::unsetenv("QUORVANTA_FFMPEG"); }
};

// GoogleTest makes a fresh fixture for each test, so the "starts" log and the "slept" marker begin
// absent. broken_ffmpeg and logging_ffmpeg write the same file name, so a test uses one or the
// other.
class RegistryBuildTest : public ::testing::Test {
 protected:
  // An "ffmpeg" that answers nothing useful and fails.
  std::filesystem::path broken_ffmpeg() {
    // The script is made executable below; without that the start itself would fail, and the tests
    // would no longer see a program that runs and gives a bad answer.
    const auto path = dir_.write("ffmpeg", "#!/bin/sh\necho 'not really ffmpeg' >&2\nexit 3\n");
    ::chmod(path.c_str(), 0755);
    return path;
  }

  // An "ffmpeg" that writes a line to "starts" each time it runs, then fails.
  std::filesystem::path logging_ffmpeg() {
    // The script appends with >>, so each process adds exactly one line, which is what starts()
    // counts. The single quotes around the log's path keep a space in the temporary folder's name
    // from splitting it.
    const auto path = dir_.write("ffmpeg", "#!/bin/sh\necho started >> '" + (dir_ / "starts").string() +
                                               "'\necho 'not really ffmpeg' >&2\nexit 3\n");
    ::chmod(path.c_str(), 0755);
    return path;
  }

  // An "ffmpeg" that, the first time its arguments match the shell pattern
  // `when`, sleeps far past any limit (leaving the file "slept"); every other
  // run is the real FFmpeg's.
  std::filesystem::path slow_once_ffmpeg(std::string_view when) {
    // The marker has two uses: the script checks it to be slow only once, and tests check it to
    // prove that the slow run took place.
    const auto marker = dir_ / "slept";
    // "$*" joins the arguments into one string for the case pattern, and `when` goes in unquoted,
    // so the caller decides between literal text and wildcards. The marker is created before the
    // sleep, so a run that is killed still counts as the slow one. Using exec puts sleep in the
    // shell's own process; otherwise killing the shell could leave sleep running behind it.
    const auto wrapper = dir_.write(
        "slow-ffmpeg", "#!/bin/sh\ncase \"$*\" in\n  " + std::string(when) + ")\n    if [ ! -e '" + marker.string() +
                           "' ]; then\n      : > '" + marker.string() + "'\n      exec /bin/sleep 120\n    fi;;\nesac\nexec " +
                           kRealFfmpeg.string() + " \"$@\"\n");
    ::chmod(wrapper.c_str(), 0755);
    return wrapper;
  }

  // A job of `operation` on one input, run by the registry's engine for it.
  core::Result<core::EngineOutput> run_job(const core::EngineRegistry& registry, const core::OperationRecord& operation,
                                           const std::filesystem::path& input, std::vector<core::ReportNote>* notes) {
    const std::shared_ptr<const core::Engine> engine = core::find_engine_for_operation(registry, operation);
    // A missing engine becomes an ordinary error, so a test that expected one prints "no engine"
    // instead of dereferencing null.
    if (engine == nullptr) return std::unexpected(core::error_new(core::ErrorKind::Io, "test", input, "no engine"));
    core::PinnedInputs inputs = core::new_pinned_inputs_default();
    const auto id = QV_TRY(core::inspect_input(inputs, input.native(), core::IntakeMode::Lenient));
    core::PlannedJob job;
    // The job holds a pointer to the caller's record, so `operation` has to outlive the run. The
    // tests pass records found in the catalog.
    job.operation = &operation;
    job.destination = dir_.path();
    // Intake hands back an id, not the input itself; the pinned input is looked up under that id
    // and placed in the job before the context is made from it.
    job.inputs.push_back(*core::find_pinned_input(inputs, id));
    // The cancel flag is new and no one else holds it, so a job started here is not cancelled from
    // outside. A timeout seen by the tests comes from the probe limits they configure.
    core::JobContext context = core::new_job_context(job, core::default_engine_limits(core::EngineDomain::Media),
                                                     core::new_cancel_flag(), nullptr);
    auto output = engine->engine_run(job, context);
    // Copied out before the context goes out of scope, and also when the run failed, so a caller
    // can read the notes in either case.
    if (notes != nullptr) *notes = context.job_notes;
    return output;
  }

  static inline const std::filesystem::path kRealFfmpeg = "/usr/bin/ffmpeg";

  // Tests call this before anything has run, when the log does not exist yet, and rely on that
  // counting as 0.
  std::size_t starts() const {
    const std::string log = testing::read_file(dir_ / "starts");
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
  }

  // Serves as the scripts' home and as the jobs' destination. The overrides are locals of the test
  // bodies, so their variables are unset before this member is destroyed.
  testing::TempDir dir_;
};

// The eager build meets the failing program while building. The entry must keep its place in the
// order, offer nothing, and repeat one message as engine reason, display text, operation note and
// job error.
TEST_F(RegistryBuildTest, ABrokenFfmpegLeavesAnExplainingMediaEntryInTheFullOrder) {
  FfmpegOverride ffmpeg(broken_ffmpeg());
  const core::EngineRegistry registry = build_engine_registry(default_engine_config());
  EXPECT_EQ(ids(registry), kOrder);

  const auto& media = registry.entries[13];
  EXPECT_EQ(media->engine->engine_id(), "media-ffmpeg");
  EXPECT_EQ(media->engine->engine_domain(), core::EngineDomain::Media);
  // A view into text the engine owns. It is compared with several other places below, which works
  // because the registry keeps the engine alive to the end of the test.
  const std::string_view message = engine_unavailable_message(*media->engine);
  EXPECT_TRUE(message.starts_with("probe FFmpeg '")) << message;
  EXPECT_EQ(media->descriptor.display, message);
  EXPECT_TRUE(media->descriptor.operations.empty());
  const core::OperationRecord* mp3_to_wav = core::find_operation("convert.mp3.wav");
  ASSERT_NE(mp3_to_wav, nullptr);
  // The two lookups differ on purpose: no engine is found for the operation, yet the entry's note
  // still says why, so a user can be told the reason.
  EXPECT_EQ(core::find_engine_for_operation(registry, *mp3_to_wav), nullptr);
  EXPECT_EQ(media->descriptor.notes.at("convert.mp3.wav"), message);
  // Together with the check above this asks for one note per operation of the media domain, so a
  // media operation added to the catalog needs its note as well.
  EXPECT_EQ(media->descriptor.notes.size(), core::operations_in_domain(core::domain::kMedia).size());
  EXPECT_FALSE(engine_availability(*media->engine).is_available);

  auto preview = open_media_preview(registry);
  ASSERT_FALSE(preview);
  EXPECT_EQ(preview.error().detail, "Media preview is unavailable");
  EXPECT_EQ(preview.error().path, ".");

  // The job names no operation and no input. The run still fails with the stored message, so the
  // reason is given without needing anything from the job.
  core::PlannedJob job;
  job.destination = dir_.path();
  core::JobContext context;
  auto run = media->engine->engine_run(job, context);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().operation, "select media engine");
  EXPECT_EQ(run.error().detail, message);
}

// Follows one registry from waiting to finished, reading the start log between steps: 0 after the
// build and an image lookup, above 0 after finishing, then no change.
TEST_F(RegistryBuildTest, AWaitingMediaEntryProbesOnlyWhenFinished) {
  FfmpegOverride ffmpeg(logging_ffmpeg());
  core::EngineRegistry registry = build_engine_registry(default_engine_config(), MediaProbe::OnFirstUse);
  EXPECT_EQ(ids(registry), kOrder);
  EXPECT_TRUE(media_setup_pending(registry));
  const core::OperationRecord* png_to_jpg = core::find_operation("convert.png.jpg");
  ASSERT_NE(png_to_jpg, nullptr);
  (void)core::operation_availability(registry, *png_to_jpg);
  EXPECT_EQ(starts(), 0U) << "an image lookup must not start FFmpeg";

  finish_media_setup(registry);
  // How many times one probe starts FFmpeg is left open. The count is kept only so that the second
  // finish can be shown to add nothing to it.
  const std::size_t probe_starts = starts();
  EXPECT_GT(probe_starts, 0U);
  EXPECT_FALSE(media_setup_pending(registry));
  finish_media_setup(registry);
  EXPECT_EQ(starts(), probe_starts) << "FFmpeg is probed once";

  // The finished registry (bsdtar looked for as well) is the one the eager
  // build makes.
  finish_waiting_engines(registry);
  // Built last because the eager build runs the same logging script, which would disturb the
  // counts compared above.
  const core::EngineRegistry eager = build_engine_registry(default_engine_config());
  ASSERT_EQ(ids(registry), ids(eager));
  // Compares what each entry lists, not the engines' addresses, since the two registries were
  // built separately. The index is printed on failure and can be looked up in kOrder.
  for (std::size_t i = 0; i < eager.entries.size(); ++i) {
    EXPECT_EQ(registry.entries[i]->descriptor.display, eager.entries[i]->descriptor.display) << i;
    EXPECT_EQ(registry.entries[i]->descriptor.operations, eager.entries[i]->descriptor.operations) << i;
    EXPECT_EQ(registry.entries[i]->descriptor.notes, eager.entries[i]->descriptor.notes) << i;
  }
  EXPECT_TRUE(engine_unavailable_message(*registry.entries[13]->engine).starts_with("probe FFmpeg '"));
}

// Points QUORVANTA_BSDTAR at a stand-in that logs each start to `log` and
// answers the version question, for the test's lifetime.
class BsdtarOverride {
 public:
  // Tests pass the fixture's "starts" file as the log, so starts() counts these runs too. The
  // version line matters: its "libarchive 3.6.2" has to reappear in the archive engine's display
  // text.
  BsdtarOverride(testing::TempDir& dir, const std::filesystem::path& log) {
    const auto path = dir.write("bsdtar", "#!/bin/sh\necho started >> '" + log.string() +
                                              "'\necho 'bsdtar 3.6.2 - libarchive 3.6.2 zlib/1.2.13'\n");
    ::chmod(path.c_str(), 0755);
    ::setenv("QUORVANTA_BSDTAR", path.c_str(), 1);
  }
  ~BsdtarOverride() { ::unsetenv("QUORVANTA_BSDTAR"); }
};

// Counts the searches for bsdtar step by step: 1 for the reference description, still 1 after
// unrelated work, 2 once archive work arrives, and 2 again after a further finish.
TEST_F(RegistryBuildTest, AWaitingArchiveEntryLooksForBsdtarOnlyForArchiveWorkAndListsAsTheEagerOne) {
  BsdtarOverride bsdtar(dir_, dir_ / "starts");
  // What the eager build lists for it.
  const core::EngineDescriptor listed = archive::new_archive_engine(archive::locate_bsdtar())->engine_describe();
  // The reference above has already cost one start, so the later counts are measured from 1, not
  // from 0. An assertion is used because they would all be off otherwise.
  ASSERT_EQ(starts(), 1U);
  EXPECT_NE(listed.display.find("RAR: libarchive 3.6.2 (system bsdtar)"), std::string::npos);

  core::EngineRegistry registry = build_engine_registry(default_engine_config(), MediaProbe::OnFirstUse);
  EXPECT_EQ(ids(registry), kOrder);
  // Index 6 is "archive-builtin". While it waits it holds its place but offers nothing, so
  // operations must not be read from this entry before it is finished.
  EXPECT_TRUE(registry.entries[6]->descriptor.operations.empty());
  // Work that is no archive's never starts bsdtar.
  const core::OperationRecord* jpg_to_docx = core::find_operation("convert.jpg.docx");
  const core::OperationRecord* rar_to_zip = core::find_operation("convert.rar.zip");
  ASSERT_NE(jpg_to_docx, nullptr);
  ASSERT_NE(rar_to_zip, nullptr);
  const core::OperationRecord* image_work[] = {jpg_to_docx};
  finish_waiting_engines(registry, image_work);
  EXPECT_EQ(starts(), 1U);

  // An archive operation (RAR, which only bsdtar reads) finishes the entry
  // with one search; the entry then lists as the eager build's.
  const core::OperationRecord* archive_work[] = {jpg_to_docx, rar_to_zip};
  // One archive operation in a mixed list is enough to finish the entry; the unrelated one beside
  // it neither prevents that nor adds a search.
  finish_waiting_engines(registry, archive_work);
  EXPECT_EQ(starts(), 2U);
  finish_waiting_engines(registry);
  EXPECT_EQ(starts(), 2U) << "bsdtar is looked for once";
  const auto& finished = registry.entries[6];
  EXPECT_EQ(finished->descriptor.display, listed.display);
  EXPECT_EQ(finished->descriptor.operations, listed.operations);
  EXPECT_EQ(finished->descriptor.notes, listed.notes);
  EXPECT_NE(core::find_engine_for_operation(registry, *rar_to_zip), nullptr);
}

// PDFium is loaded, and libheif asked for its codecs, only for work of the
// engines that need them (a Markdown conversion makes none of them): for
// every operation of the catalog, exactly the waiting engines whose finished
// entry serves or notes it are made, and it finds the engine the eager build
// finds.
TEST_F(RegistryBuildTest, WaitingEnginesAreMadeForTheirOwnWorkOnly) {
  // A program that fails at once keeps the eager build's media entry the same on machines with and
  // without FFmpeg.
  FfmpegOverride ffmpeg(broken_ffmpeg());
  const core::EngineRegistry eager = build_engine_registry(default_engine_config());
  const core::EngineRegistry waiting = build_engine_registry(default_engine_config(), MediaProbe::OnFirstUse);
  ASSERT_EQ(ids(waiting), kOrder);
  // The media entry waits too, but it is left out here: its setup has its own calls and is covered
  // by the tests around this one.
  const std::vector<std::string_view> waiting_ids = {"archive-builtin", "heic-imageio", "vector", "apple-documents",
                                                     "pdf"};
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < kOrder.size(); ++i) {
    if (std::ranges::find(waiting_ids, kOrder[i]) != waiting_ids.end()) positions.push_back(i);
  }
  // Guards the list above. An id that is misspelled or renamed would simply find no position, and
  // the loop would then check fewer engines without saying so.
  ASSERT_EQ(positions.size(), waiting_ids.size());

  std::set<std::string_view> made_for_markdown;
  for (const core::OperationRecord& record : core::operation_catalog()) {
    // Finishing replaces entry pointers in this copy and leaves `waiting` as it was. Each
    // operation therefore starts from the same unfinished state, and `waiting` can serve as the
    // "before" picture.
    core::EngineRegistry registry = waiting;  // the copy shares the engines, each made once
    const core::OperationRecord* work[] = {&record};
    finish_waiting_engines(registry, work);
    const std::string id(record.id);
    for (const std::size_t i : positions) {
      const auto& listed = eager.entries[i]->descriptor;
      // A note counts as much as an operation: an engine that can only explain why it does not
      // serve something has to be made to give that explanation.
      const bool speaks = listed.operations.contains(id) || listed.notes.contains(id);
      // Compares addresses, not contents: an entry that was left waiting is still the same object
      // in both registries.
      const bool made = registry.entries[i] != waiting.entries[i];
      // Checks both directions: it fails for an engine made without need and for one that should
      // have been made but was not.
      EXPECT_EQ(made, speaks) << record.id << ": " << kOrder[i];
      if (record.id == "convert.md.html" && made) made_for_markdown.insert(kOrder[i]);
    }
    const auto found = core::find_engine_for_operation(registry, record);
    const auto expected = core::find_engine_for_operation(eager, record);
    // Comparing null with null first, as an assertion, is what makes it valid to dereference both
    // pointers below.
    ASSERT_EQ(found == nullptr, expected == nullptr) << record.id;
    if (found != nullptr) {
      EXPECT_EQ(found->engine_id(), expected->engine_id()) << record.id;
    }
  }
  EXPECT_TRUE(made_for_markdown.empty());
}

// The registry is const and no finishing call is made, so the job itself has to set off the probe.
// It must then give the same kind of error as an entry finished beforehand.
TEST_F(RegistryBuildTest, AJobOnAWaitingCopyProbesAndAnswersAsTheFinishedEntry) {
  FfmpegOverride ffmpeg(logging_ffmpeg());
  const core::EngineRegistry waiting = build_engine_registry(default_engine_config(), MediaProbe::OnFirstUse);
  const auto& media = waiting.entries[13];
  ASSERT_EQ(media->engine->engine_id(), "media-ffmpeg");
  // Before a probe the display text is just the id, because there is no answer from FFmpeg to show
  // yet.
  EXPECT_EQ(media->descriptor.display, "media-ffmpeg");

  core::PlannedJob job;
  job.destination = dir_.path();
  core::JobContext context;
  auto run = media->engine->engine_run(job, context);
  ASSERT_FALSE(run);
  EXPECT_GT(starts(), 0U);
  EXPECT_EQ(run.error().operation, "select media engine");
  EXPECT_TRUE(run.error().detail.starts_with("probe FFmpeg '")) << run.error().detail;

  auto preview = open_media_preview(waiting);
  ASSERT_FALSE(preview);
  EXPECT_EQ(preview.error().detail, "Media preview is unavailable");
}

// FFmpeg that does not answer its probe in time the first time (its -version
// listing sleeps far past the limit) and is the real one afterwards.
TEST_F(RegistryBuildTest, AProbeThatTimesOutFailsOneJobRetryablyAndTheNextJobProbesAgain) {
  ASSERT_TRUE(std::filesystem::exists(kRealFfmpeg)) << "ffmpeg is needed";
  const auto marker = dir_ / "slept";
  // The quotes inside the pattern make it match only when these two arguments are the whole
  // command line, so other listings and the conversion itself reach the real program.
  FfmpegOverride ffmpeg(slow_once_ffmpeg("'-hide_banner -version'"));
  ASSERT_EQ(std::system(("'" + kRealFfmpeg.string() + "' -nostdin -hide_banner -loglevel error -f lavfi -i "
                         "sine=frequency=440:duration=0.5 '" + (dir_ / "tone.wav").string() + "'").c_str()),
            0);

  EngineConfig config = default_engine_config();
  // The seconds in the expected error text follow from this value: 400 ms gives 2.8 s, seven times
  // as much. Changing the timeout means changing that sentence too.
  config.ffmpeg.probe.limits.timeout = std::chrono::milliseconds(400);  // each listing: 2.8 s
  core::EngineRegistry registry = build_engine_registry(config, MediaProbe::OnFirstUse);
  const core::OperationRecord* wav_to_flac = core::find_operation("convert.wav.flac");
  ASSERT_NE(wav_to_flac, nullptr);
  const core::OperationRecord* records[] = {wav_to_flac};
  // Sets off the probe, whose version listing now sleeps past its limit. The two checks that
  // follow show that the slow run happened and that its outcome was not stored as final.
  prepare_media_jobs(registry, records);
  ASSERT_TRUE(std::filesystem::exists(marker)) << "the slow listing ran";
  EXPECT_TRUE(media_setup_pending(registry)) << "a timed-out probe is not kept";

  // The operation stays on offer: it is not "not implemented".
  EXPECT_TRUE(core::operation_availability(registry, *wav_to_flac).is_available);
  // Finding the media engine here matters because run_job uses the same lookup; a timed-out probe
  // that removed the operation would end in "no engine" instead of the retryable error.
  const std::shared_ptr<const core::Engine> engine = core::find_engine_for_operation(registry, *wav_to_flac);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->engine_id(), "media-ffmpeg");

  // The marker already exists, so a new probe would reach the real FFmpeg. The failure expected
  // here is therefore the earlier timeout, handed to the first job that needs the answer.
  auto first = run_job(registry, *wav_to_flac, dir_ / "tone.wav", nullptr);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().kind, core::ErrorKind::Io);
  EXPECT_EQ(first.error().operation, "wait for FFmpeg");
  EXPECT_EQ(first.error().detail,
            "FFmpeg did not answer in time: it was given 2.8 seconds to list what it can do. "
            "The computer may be busy; try again.");

  // Same registry, operation and input as before. Success now shows that the timeout was used up
  // by one job and that this one probed afresh.
  auto second = run_job(registry, *wav_to_flac, dir_ / "tone.wav", nullptr);
  ASSERT_TRUE(second) << core::error_text(second.error());

  // Once answered, the probe is kept and the entry is the finished one.
  finish_media_setup(registry);
  // Finishing after a successful job leaves nothing pending, and entry 13 now lists real
  // operations in place of its waiting state.
  EXPECT_FALSE(media_setup_pending(registry));
  EXPECT_TRUE(registry.entries[13]->descriptor.operations.contains("convert.wav.flac"));
}

// A test encode of an H.264 candidate that does not answer in time says
// nothing about the encoder: the job fails with the probe's retryable
// sentence, nothing is remembered, and the next job tests again and encodes
// with libx264 (not the fallback a failed test would have chosen).
TEST_F(RegistryBuildTest, ATestEncodeThatTimesOutFailsOneJobRetryablyAndTheNextJobTestsAgain) {
  ASSERT_TRUE(std::filesystem::exists(kRealFfmpeg)) << "ffmpeg is needed";
  // The wildcards match any command line that mentions probe.yuv, which singles out the test
  // encode; listings and the conversion pass straight through to the real program.
  FfmpegOverride ffmpeg(slow_once_ffmpeg("*probe.yuv*"));
  // The clip is made by the real program, not the wrapper, and with the mpeg4 encoder, so
  // preparing the input neither uses up the slow run nor needs an H.264 encoder.
  ASSERT_EQ(std::system(("'" + kRealFfmpeg.string() + "' -nostdin -hide_banner -loglevel error -f lavfi -i "
                         "testsrc=size=64x64:rate=10:duration=0.5 -c:v mpeg4 '" + (dir_ / "clip.avi").string() + "'")
                            .c_str()),
            0);

  EngineConfig config = default_engine_config();
  // A test encode is given this value as it stands, so the expected error says "3 seconds", while
  // a listing's allowance is a multiple of it, as in the test above.
  config.ffmpeg.probe.limits.timeout = std::chrono::seconds(3);  // each test encode: 3 s
  core::EngineRegistry registry = build_engine_registry(config, MediaProbe::OnFirstUse);
  const core::OperationRecord* avi_to_mp4 = core::find_operation("convert.avi.mp4");
  ASSERT_NE(avi_to_mp4, nullptr);
  const core::OperationRecord* records[] = {avi_to_mp4};
  prepare_media_jobs(registry, records);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "slept")) << "a conversion's job tests its encoder when it needs one";

  // Unlike the listing test, the slow run happens inside this job, which is why the marker is
  // checked only after it.
  auto first = run_job(registry, *avi_to_mp4, dir_ / "clip.avi", nullptr);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "slept")) << "the slow test encode ran";
  ASSERT_FALSE(first) << "the job went on with a fallback encoder";
  EXPECT_EQ(first.error().kind, core::ErrorKind::Io);
  EXPECT_EQ(first.error().operation, "wait for FFmpeg");
  EXPECT_EQ(first.error().detail,
            "FFmpeg did not answer in time: it was given 3 seconds to list what it can do. "
            "The computer may be busy; try again.");

  // The conversion stays on offer, and its note names libx264.
  EXPECT_TRUE(core::operation_availability(registry, *avi_to_mp4).is_available);
  std::vector<core::ReportNote> notes;
  // The marker now exists, so the repeated test encode goes to the real FFmpeg. Notes are
  // collected this time because they are where the chosen encoder is named.
  auto second = run_job(registry, *avi_to_mp4, dir_ / "clip.avi", &notes);
  ASSERT_TRUE(second) << core::error_text(second.error());
  // Success alone would not be enough, since a fallback encoder could also produce a file; the
  // note tells the two apart.
  const bool libx264 = std::ranges::any_of(
      notes, [](const core::ReportNote& note) { return note.message.find("H.264 (libx264)") != std::string::npos; });
  EXPECT_TRUE(libx264) << "the second job encodes with libx264";
}

// A tool that needs H.264 is read while the jobs are prepared: a test encode
// that times out there keeps it on offer (never "not implemented").
TEST_F(RegistryBuildTest, AToolStaysOnOfferWhenItsTestEncodeTimesOut) {
  ASSERT_TRUE(std::filesystem::exists(kRealFfmpeg)) << "ffmpeg is needed";
  FfmpegOverride ffmpeg(slow_once_ffmpeg("*probe.yuv*"));
  EngineConfig config = default_engine_config();
  config.ffmpeg.probe.limits.timeout = std::chrono::seconds(3);
  core::EngineRegistry registry = build_engine_registry(config, MediaProbe::OnFirstUse);
  const core::OperationRecord* crop = core::find_operation("tool.video.crop");
  ASSERT_NE(crop, nullptr);
  const core::OperationRecord* records[] = {crop};
  // For this tool the test encode already runs while preparing, whereas the conversion above left
  // it to the job. The marker therefore has to exist before any job is run.
  prepare_media_jobs(registry, records);
  ASSERT_TRUE(std::filesystem::exists(dir_ / "slept")) << "the slow test encode ran";
  const core::Availability availability = core::operation_availability(registry, *crop);
  EXPECT_TRUE(availability.is_available);
}

// Goes through the whole eager registry. Engines that serve something have a branch of their own
// that ends in continue; whatever falls through must offer nothing. An engine that starts serving
// operations needs a new branch here.
TEST_F(RegistryBuildTest, EnginesNotInTheBuildAnswerWithTheirReason) {
  FfmpegOverride ffmpeg(broken_ffmpeg());
  const core::EngineRegistry registry = build_engine_registry(default_engine_config());
  const auto& first = registry.entries.front();
  EXPECT_EQ(first->descriptor.display, "builtin-raster (workspace codecs)");
  EXPECT_EQ(engine_availability(*first->engine),
            core::Availability::unavailable(core::UnavailableReason::NotImplemented));
  for (const auto& entry : registry.entries) {
    const std::string_view id = entry->engine->engine_id();
    if (id == "platform-actions") {
      EXPECT_TRUE(entry->descriptor.operations.contains("action.checksums"));
      continue;
    }
    if (id == "image-tools") {
      // The image tools serve the tools built so far, QR reading among them.
      EXPECT_EQ(entry->descriptor.display, "image-tools (workspace image codecs)");
      EXPECT_TRUE(entry->descriptor.operations.contains("tool.image.crop"));
      EXPECT_TRUE(entry->descriptor.operations.contains("tool.image.decode_qr"));
      continue;
    }
    if (id == "heic-imageio") {
      // libheif: all twenty conversions.
      EXPECT_EQ(entry->descriptor.operations.size(), 20U);
      continue;
    }
    if (id == "pdf") {
      // Without PDFium the PDF tools that need no rendering still run.
      EXPECT_TRUE(entry->descriptor.operations.contains("tool.pdf.add_watermark"));
      EXPECT_TRUE(entry->descriptor.operations.contains("tool.pdf.merge"));
      EXPECT_TRUE(entry->descriptor.operations.contains("tool.image.assemble_pdf"));
      EXPECT_FALSE(entry->descriptor.operations.contains("convert.pdf.png"));
      continue;
    }
    if (id == "text" || id == "text-subtitles") {
      EXPECT_EQ(entry->descriptor.operations.size(), id == "text" ? 6U : 4U) << id;
      continue;
    }
    if (id == "apple-documents") {
      // E-books and Word documents from text and Markdown need nothing else;
      // RTFD packages take the RTF road wherever it runs.
      EXPECT_TRUE(entry->descriptor.operations.contains("convert.md.epub"));
      EXPECT_TRUE(entry->descriptor.operations.contains("convert.txt.docx"));
      // Compares two lookups instead of fixing an answer, because whether the RTF conversion is
      // offered depends on the machine; the two must agree either way.
      EXPECT_EQ(entry->descriptor.operations.contains("convert.rtfd.pages"),
                entry->descriptor.operations.contains("convert.rtf.pages"));
      continue;
    }
    if (id == "pdf-metadata") {
      // Compares the whole set, so an added operation fails the test just as a missing one does.
      EXPECT_EQ(entry->descriptor.operations, (std::set<std::string, std::less<>>{"tool.pdf.edit_metadata"}));
      continue;
    }
    if (id == "image-metadata") {
      EXPECT_EQ(entry->descriptor.display, "native EXIF/XMP image metadata");
      EXPECT_EQ(entry->descriptor.operations, (std::set<std::string, std::less<>>{"tool.image.edit_metadata"}));
      continue;
    }
    if (id == "sheet-rs") {
      EXPECT_EQ(entry->descriptor.operations.size(), 16U);
      continue;
    }
    if (id == "vector") {
      // Tracing into SVG (10); the eight SVG conversions too when the SVG
      // helper lies beside the program, as the build places it.
      EXPECT_TRUE(entry->descriptor.operations.contains("tool.image.vectorize"));
      EXPECT_TRUE(entry->descriptor.operations.size() == 10U || entry->descriptor.operations.size() == 18U)
          << entry->descriptor.operations.size();
      // Ties the count to its cause: 18 is accepted only together with the SVG conversions, and 10
      // only without them.
      EXPECT_EQ(entry->descriptor.operations.contains("convert.svg.png"),
                entry->descriptor.operations.size() == 18U);
      continue;
    }
    if (id == "archive-builtin") {
      // 16 with the system's bsdtar, 13 without it (no RAR conversions).
      EXPECT_TRUE(entry->descriptor.operations.contains("tool.archive.extract"));
      EXPECT_TRUE(entry->descriptor.operations.size() == 16U ||
                  entry->descriptor.operations.size() == 13U);
      continue;
    }
    if (id == "birefnet-visioncpp") {
      // Served when the build placed the program and its model beside the
      // executable; otherwise the note says that the model files are missing.
      if (entry->descriptor.operations.empty()) {
        EXPECT_TRUE(entry->descriptor.notes.contains("tool.image.remove_background"));
      } else {
        EXPECT_EQ(entry->descriptor.operations,
                  (std::set<std::string, std::less<>>{"tool.image.remove_background"}));
      }
      continue;
    }
    // Reached by "builtin-raster", "apple-vision", "media-metadata", "media-ffmpeg" and
    // "ocr-text". The media entry is empty here because of the failing FFmpeg set at the top; a
    // working one on the machine could fill it.
    EXPECT_TRUE(entry->descriptor.operations.empty()) << id;
  }
  const core::OperationRecord* crop = core::find_operation("tool.image.crop");
  ASSERT_NE(crop, nullptr);
  EXPECT_TRUE(core::operation_availability(registry, *crop).is_available);
  // The record is in the catalog although no engine serves it, so this checks an unavailable
  // operation and not an unknown id.
  const core::OperationRecord* unbuilt = core::find_operation("action.airdrop");
  ASSERT_NE(unbuilt, nullptr);
  EXPECT_FALSE(core::operation_availability(registry, *unbuilt).is_available);
}

TEST_F(RegistryBuildTest, ARebuildMovesTheVisionEnginesToTheEnd) {
  FfmpegOverride ffmpeg(broken_ffmpeg());
  const core::EngineRegistry registry = build_engine_registry(default_engine_config());
  const core::EngineRegistry rebuilt = rebuild_engine_registry(registry, VisionSettings{});
  const auto order = ids(rebuilt);
  ASSERT_EQ(order.size(), 18U);
  EXPECT_EQ(order.front(), "builtin-raster");
  EXPECT_EQ(order[16], "birefnet-visioncpp");
  EXPECT_EQ(order[17], "apple-vision");
  // Taking out positions 1 and 2 moves "text" from index 3 to 1. Comparing the pointers shows that
  // the entry was carried over and not built again.
  EXPECT_EQ(rebuilt.entries[1], registry.entries[3]);  // the other entries are shared
}

TEST_F(RegistryBuildTest, WithoutFfmpegTheMediaEngineAnswersItsOwnMessage) {
  // Creating the engine succeeds without a program; the missing FFmpeg is reported only when a
  // service is asked for.
  auto media = create_media_engine(FfmpegSettings{core::default_command_spec(), false});
  ASSERT_TRUE(media);
  core::IntakeLimits intake;
  auto preview = (*media)->media_preview_service(intake, core::default_engine_limits(core::EngineDomain::Media));
  ASSERT_FALSE(preview);
  EXPECT_EQ(preview.error().detail, "FFmpeg is not configured (bundle path or QUORVANTA_FFMPEG required)");
  // FFmpeg is still missing, yet the error is now InvalidOptions: the limits are checked before
  // the program, so a bad limit is not hidden behind the other message.
  intake.max_image_side = 0;
  preview = (*media)->media_preview_service(intake, core::default_engine_limits(core::EngineDomain::Media));
  ASSERT_FALSE(preview);
  EXPECT_EQ(preview.error().kind, core::ErrorKind::InvalidOptions);
}

TEST(OcrCreditTest, NamesTesseractOnlyWithBothLocations) {
  OcrBackendConfig settings;
  // Only the program is set at first, and the credit still says that recognition is not included;
  // the language data's folder has to be known before Tesseract is named.
  settings.tesseract_program = "/usr/bin/tesseract";
  EXPECT_EQ(registry_ocr_service(settings)->credit_text(), "Text recognition isn't included in this build");
  settings.tessdata_dir = "/usr/share/tesseract-ocr/5/tessdata";
  EXPECT_EQ(registry_ocr_service(settings)->credit_text(), "Tesseract 5 (Apache-2.0)");
}

TEST(OcrConfigTest, VariablesFirstThenPathAndDebianFolder) {
  struct Case {
    const char* tesseract;  // value of QUORVANTA_TESSERACT, null when unset
    const char* tessdata;
    // Controls the fake program search, and the next field the fake folder check, so the real
    // machine's installation has no influence on the result.
    bool on_path;
    bool debian_folder;
    std::optional<std::filesystem::path> want_tesseract;
    std::optional<std::filesystem::path> want_tessdata;
  };
  const std::filesystem::path found = "/usr/bin/tesseract";
  const std::filesystem::path debian = "/usr/share/tesseract-ocr/5/tessdata";
  // In the first row both variables are unset, so both defaults are taken. In the third both are
  // set and win although the defaults exist. In the last, "relative" is kept as written, not
  // resolved, and the data folder stays unset because neither source has one.
  const Case cases[] = {
      {nullptr, nullptr, true, true, found, debian},
      {nullptr, nullptr, false, false, std::nullopt, std::nullopt},
      {"/opt/t", "/opt/d", true, true, std::filesystem::path("/opt/t"), std::filesystem::path("/opt/d")},
      {"", "", true, true, std::nullopt, std::nullopt},
      {"relative", nullptr, true, false, std::filesystem::path("relative"), std::nullopt},
  };
  for (const Case& c : cases) {
    // Records the names in the order they are asked for; it is new for each row, so the comparison
    // at the end covers one call.
    std::vector<std::string> asked;
    const auto getenv = [&](const char* name) -> const char* {
      asked.emplace_back(name);
      if (std::string_view(name) == "QUORVANTA_TESSERACT") return c.tesseract;
      if (std::string_view(name) == "QUORVANTA_TESSDATA") return c.tessdata;
      return nullptr;
    };
    // Two callbacks stand in for the search path and the file system. The second says yes to the
    // one Debian folder only, so a different default folder would leave tessdata_dir unset and
    // fail the first row.
    OcrDefaultLocations defaults{
        [&](std::string_view name) -> std::optional<std::filesystem::path> {
          EXPECT_EQ(name, "tesseract");
          if (c.on_path) return found;
          return std::nullopt;
        },
        [&](const std::filesystem::path& path) { return c.debian_folder && path == debian; }};
    const OcrBackendConfig config = ocr_backend_config_from_env(getenv, defaults);
    EXPECT_EQ(config.tesseract_program, c.want_tesseract);
    EXPECT_EQ(config.tessdata_dir, c.want_tessdata);
    EXPECT_FALSE(config.helper_program);
    EXPECT_FALSE(config.scratch_dir);
    EXPECT_EQ(config.page_timeout, std::chrono::seconds(60));
    // Fixes the order and the number of lookups: each variable is read once, and all three are
    // read even when a default or a set value would settle the matter.
    EXPECT_EQ(asked, (std::vector<std::string>{"QUORVANTA_OCR_HELPER", "QUORVANTA_TESSERACT", "QUORVANTA_TESSDATA"}));
  }
}

TEST(OcrConfigTest, HelperVariableIsTakenAsStored) {
  // The byte 0xFF cannot occur in valid UTF-8, so a detour through checked or converted text would
  // change or reject this path. The space has to survive as well.
  const auto getenv = [](const char* name) -> const char* {
    return std::string_view(name) == "QUORVANTA_OCR_HELPER" ? "/opt/\xff helper" : nullptr;
  };
  // The default lookups are left empty, and the program path is then expected to stay unset, not
  // to cause a failure.
  const OcrBackendConfig config = ocr_backend_config_from_env(getenv, OcrDefaultLocations{});
  EXPECT_EQ(config.helper_program, std::filesystem::path("/opt/\xff helper"));
  EXPECT_FALSE(config.tesseract_program);
}

// Passes an explicit FFmpeg path and expects it back as the candidate. The two limits are 4 MiB
// for captured output and 8 KiB for a line.
TEST(EngineConfigTest, DefaultsCarryTheFfmpegLocationAndLimits) {
  const EngineConfig config = default_engine_config("/opt/q/ffmpeg");
  EXPECT_EQ(config.ffmpeg.probe.candidate_path, std::filesystem::path("/opt/q/ffmpeg"));
  EXPECT_EQ(config.ffmpeg.probe.limits.capture_limit, 4194304U);
  EXPECT_EQ(config.ffmpeg.probe.limits.line_limit, 8192U);
  EXPECT_TRUE(config.pdf.use_environment);
  EXPECT_TRUE(config.actions.clipboard_service);
  EXPECT_FALSE(config.pdf.configured_path);
  EXPECT_FALSE(config.pdf.default_path);
  EXPECT_EQ(config.ocr.page_timeout, std::chrono::seconds(60));
}

}  // namespace
}  // namespace quorvanta::engines::registry

namespace quorvanta::engines::registry {
namespace {

TEST(RegistryPdfEngine, WithoutALocationThePdfEngineSaysNoPdfium) {
  EngineConfig config = default_engine_config();
  // Besides leaving out both paths this turns off the environment lookup, which is on by default;
  // otherwise a PDFium named there could change the outcome.
  config.pdf = PdfiumLocations{std::nullopt, std::nullopt, false};
  const core::EngineRegistry registry = build_engine_registry(config);
  const auto found = std::ranges::find_if(registry.entries, [](const auto& entry) {
    return entry->engine->engine_id() == "pdf";
  });
  // The iterator is dereferenced below, so a registry without a "pdf" entry has to stop the test
  // here.
  ASSERT_NE(found, registry.entries.end());
  // Checks only the start and the end of the text, leaving the qpdf version between them free to
  // change.
  EXPECT_TRUE((*found)->descriptor.display.starts_with("PDF: qpdf "));
  EXPECT_TRUE((*found)->descriptor.display.ends_with("; no PDFium")) << (*found)->descriptor.display;
  // The entry stays in the registry and explains the missing rendering in a note, while the
  // conversion itself is not offered.
  EXPECT_EQ((*found)->descriptor.notes.at("convert.pdf.png"), "PDF rendering library is not installed");
  EXPECT_FALSE((*found)->descriptor.operations.contains("convert.pdf.png"));
}

}  // namespace
}  // namespace quorvanta::engines::registry
