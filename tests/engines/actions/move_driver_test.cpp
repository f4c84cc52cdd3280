// The verified move's driver and naming: real trees in temporary folders run
// through the platform-actions engine, and a scriptable MoveFileOps for the
// answers a local disk never gives (other volumes, unsafe renames, failing
// syncs, cancellation, a destination renamed mid-job).
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "core/catalog/operation_catalog.h"
#include "core/intake/intake.h"
#include "core/intake/pinned_inputs.h"
#include "core/job/engine_limits.h"
#include "core/output/move_checks.h"
#include "core/output/staging_owner.h"
#include "engines/actions/lib/platform_actions_engine.h"
#include "engines/actions/moving/move_driver.h"
#include "engines/actions/moving/move_naming.h"
#include "tests/engines/actions/move_test_support.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::actions {
namespace {

namespace fs = std::filesystem;
using core::CollisionStyle;

// Each row feeds one source name, style and attempt number to name_moved_item and compares the
// whole result. Attempt 1 keeps the name as it is, so photo.jpg stays photo.jpg, and numbers
// appear from 2 on. The number goes before the last dot only, giving "archive.tar 2.gz". A folder
// or a name whose only dot leads it has no extension here, so the number goes at the end.
TEST(MoveNaming, CandidateNames) {
  // With its dot this extension takes 251 bytes and " (2)" takes 4, which makes 255 and leaves no
  // byte for the stem. The source name itself, at 255 bytes, would still fit without a number.
  const std::string long_extension(250, 'e');
  // The stem is 252 bytes, and " 2" with ".t" brings it to 256, one over the limit. Cutting a
  // single byte would leave half a character, so both bytes go and the result is 254 bytes long.
  const std::string stem_e_acute = std::string(250, 's') + "\xC3\xA9";  // ends in a 2-byte character
  // This stem is also 252 bytes, but its last byte is not valid UTF-8 and stands alone. Cutting
  // that one byte is enough, so all 251 letters stay and the name is exactly 255 bytes.
  const std::string bad_stem = std::string(251, 's') + "\xFF";
  const struct {
    std::string source;
    bool folder;
    CollisionStyle style;
    std::uint64_t attempt;
    std::string expected;  // or the error's detail after "!"
  } cases[] = {
      {"/a/archive.tar.gz", false, CollisionStyle::SpaceNumber, 2, "archive.tar 2.gz"},
      {"/a/report.final.pdf", false, CollisionStyle::SpaceNumber, 3, "report.final 3.pdf"},
      {"/a/.bashrc", false, CollisionStyle::SpaceNumber, 2, ".bashrc 2"},
      {"/a/Photos", true, CollisionStyle::ParenNumber, 2, "Photos (2)"},
      {"/a/my.folder", true, CollisionStyle::SpaceNumber, 2, "my.folder 2"},
      {"/a/trailing.", false, CollisionStyle::SpaceNumber, 2, "trailing 2."},
      {"/a/photo.jpg", false, CollisionStyle::ParenNumber, 1, "photo.jpg"},
      {"/a/name." + long_extension, false, CollisionStyle::ParenNumber, 2, "!extension exceeds filename limit"},
      {"/a/" + stem_e_acute + ".t", false, CollisionStyle::SpaceNumber, 2, std::string(250, 's') + " 2.t"},
      {"/a/" + bad_stem + ".t", false, CollisionStyle::SpaceNumber, 2, std::string(251, 's') + " 2.t"},
      {"/a/..", false, CollisionStyle::SpaceNumber, 1, "!source has no filename"},
      {"/", true, CollisionStyle::SpaceNumber, 1, "!source has no filename"},
  };
  for (const auto& c : cases) {
    // Some sources are over 250 bytes long, so the trace shows only their first 40.
    SCOPED_TRACE(c.source.substr(0, 40));
    const auto named = name_moved_item(c.source, c.folder, c.style, c.attempt, std::nullopt);
    if (c.expected.starts_with("!")) {
      ASSERT_FALSE(named);
      EXPECT_EQ(named.error().detail, c.expected.substr(1));
    } else {
      ASSERT_TRUE(named) << core::error_text(named.error());
      EXPECT_EQ(*named, c.expected);
      // The limit counts bytes, not characters, as size() does.
      EXPECT_LE(named->size(), 255U);
    }
  }
  // A fixed name overrides the source name, the style and the attempt number: even attempt 7 gives
  // "old.jpg" with no number added.
  EXPECT_EQ(*name_moved_item("/a/photo.jpg", false, CollisionStyle::SpaceNumber, 7, "old.jpg"), "old.jpg");
}

// Temporary names record this process as their owner, as staging names do,
// and jobs on two threads creating them in one folder never share one.
TEST(MoveNaming, TemporaryEntriesAreOwnedAndNeverShared) {
  // The owner is the process id together with the process start time, because a system can give an
  // old id to a new process.
  EXPECT_EQ(core::staged_name_owner(next_move_temporary_name()),
            (core::StagingOwner{::getpid(), *core::process_start_time(::getpid())}));
  quorvanta::testing::TempDir tmp;
  auto folder = platform::route_open_directory_path(tmp.path());
  ASSERT_TRUE(folder);
  auto ops = new_linux_move_file_ops();
  std::vector<std::string> a, b;
  const auto create = [&](std::vector<std::string>& names) {
    // Each thread has a tracker and a job state of its own, so nothing held by a job keeps the
    // names apart. The folder and the file operations are shared, as they would be for two jobs
    // writing to one place.
    JobCreatedEntries tracker(ops, std::make_shared<MoveJobState>(), true);
    for (int i = 0; i < 2000; ++i) {
      auto entry = create_move_temporary(*folder, false, tracker);
      if (entry) names.push_back(*entry->name());
    }
    // The records are emptied before the tracker goes out of scope, because the listing check at
    // the end needs all the created files still on disk.
    tracker.records.clear();
  };
  std::thread first([&] { create(a); });
  // The second batch runs on the test's own thread while the first is at work. Each thread fills
  // its own vector, and a is read only after the join, so the vectors need no lock.
  create(b);
  first.join();
  std::set<std::string> all(a.begin(), a.end());
  all.insert(b.begin(), b.end());
  // A set drops repeats, so 4000 proves both that every creation succeeded and that no name was
  // handed out twice. The listing then shows the same number of entries on disk.
  EXPECT_EQ(all.size(), 4000U);
  EXPECT_EQ(tmp.listing().size(), 4000U);
}

// Taken names are stepped over one number at a time in the job's own style. With spaces,
// photo.jpg, photo 2.jpg and photo 3.jpg are taken, so the file becomes photo 4.jpg. With
// parentheses only photo.jpg and photo (2).jpg are in the way, so it becomes photo (3).jpg.
TEST(MoveDriver, RenamesAroundTakenNamesAndKeepsTheirBytes) {
  for (const auto style : {CollisionStyle::SpaceNumber, CollisionStyle::ParenNumber}) {
    quorvanta::testing::TempDir tmp;
    make_src_dest(tmp);
    const fs::path photo = tmp.write("src/photo.jpg", "new photo");
    tmp.write("src/notes.txt", "notes");
    for (const char* taken : {"photo.jpg", "photo 2.jpg", "photo 3.jpg", "photo (2).jpg"}) {
      // Each file already there holds its own name as content, so an overwritten or swapped file
      // shows up in the read-back below.
      tmp.write(std::string("dest/") + taken, taken);
    }
    auto job = make_move_job({photo, tmp / "src/notes.txt"}, tmp / "dest");
    job->plan.collision_style = style;
    auto moved = run_move(*job);
    ASSERT_TRUE(moved) << core::error_text(moved.error());
    const fs::path expected = tmp / (style == CollisionStyle::SpaceNumber ? "dest/photo 4.jpg" : "dest/photo (3).jpg");
    // Outputs come in the order of the inputs, under the names really given.
    EXPECT_EQ(*moved, (std::vector<fs::path>{expected, tmp / "dest/notes.txt"}));
    EXPECT_EQ(quorvanta::testing::read_file(expected), "new photo");
    for (const char* taken : {"photo.jpg", "photo 2.jpg", "photo 3.jpg", "photo (2).jpg"}) {
      EXPECT_EQ(quorvanta::testing::read_file(tmp / "dest" / taken), taken);
    }
    EXPECT_FALSE(fs::exists(photo));
    // The note counts renamed items only; notes.txt found its name free and adds nothing to it.
    EXPECT_EQ(messages(job->context), (std::vector<std::string>{"Renamed 1 items to avoid replacing existing files."}));
    EXPECT_TRUE(core::check_move_results(*moved, job->context));
    // No temporary entry of the probe or the move may remain, whichever name was chosen in the
    // end.
    EXPECT_EQ(private_entries(tmp.path()), std::vector<std::string>{});
  }
}

// Every case starts from a job that could succeed and spoils one thing about it, so the expected
// message can come only from that change. The checks afterwards show that the source file, the
// destination and the temporary entries are as if nothing had run.
TEST(MoveDriver, RefusalsMoveNothing) {
  const struct {
    const char* name;
    std::function<void(const quorvanta::testing::TempDir&, MoveJob&)> change;
    const char* detail;
  } cases[] = {
      {"no destination", [](const auto&, MoveJob& job) { job.plan.destination_option.reset(); },
       "Choose a destination folder"},
      {"folder into its own subfolder",
       [](const auto& tmp, MoveJob& job) {
         // The chosen option and the resolved destination are changed together, so that both name
         // the same folder.
         job.plan.destination_option = tmp / "src/album/inner";
         job.plan.destination = tmp / "src/album/inner";
       },
       "Move skipped: Cannot move an item into itself or a descendant [album]"},
      {"folder onto itself",
       [](const auto& tmp, MoveJob& job) {
         job.plan.destination_option = tmp / "src/album";
         job.plan.destination = tmp / "src/album";
       },
       "Move skipped: Cannot move an item into itself or a descendant [album]"},
      {"changed after selection",
       [](const auto& tmp, MoveJob&) {
         // The job is built before this runs, so the folder's time moves five seconds past what
         // was there at selection. The move has to notice that and refuse.
         fs::last_write_time(tmp / "src/album", fs::last_write_time(tmp / "src/album") + std::chrono::seconds(5));
       },
       "Move skipped: source changed since selection [album]"},
      {"destination missing",
       [](const auto& tmp, MoveJob& job) {
         job.plan.destination_option = tmp / "nowhere";
         job.plan.destination = tmp / "nowhere";
       },
       "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quorvanta::testing::TempDir tmp;
    fs::create_directories(tmp / "src/album/inner");
    fs::create_directories(tmp / "dest");
    tmp.write("src/album/a.jpg", "a");
    auto job = make_move_job({tmp / "src/album"}, tmp / "dest");
    // The change must come after make_move_job and before run_move, or the "changed after
    // selection" case would select the folder with its new time.
    c.change(tmp, *job);
    const auto moved = run_move(*job);
    ASSERT_FALSE(moved);
    std::string detail = c.detail;
    if (const auto at = detail.find("{tmp}"); at != std::string::npos) detail.replace(at, 5, tmp.path().string());
    EXPECT_EQ(moved.error().detail, detail);
    // The message names the failed step and path once.
    const std::string text = core::error_text(moved.error());
    // Searching from both ends finds the same position when the path occurs once. If it does not
    // occur at all, both searches give npos, which passes too.
    EXPECT_EQ(text.find(tmp.path().string()), text.rfind(tmp.path().string())) << text;
    EXPECT_EQ(quorvanta::testing::read_file(tmp / "src/album/a.jpg"), "a");
    EXPECT_TRUE(fs::is_empty(tmp / "dest"));
    EXPECT_EQ(private_entries(tmp.path()), std::vector<std::string>{});
  }
}

// Moving an item to the folder it is already in counts as success with no outputs and one note per
// item, and the result check must accept that empty list. The second half moves a file into a
// folder beside it, which must not be mistaken for a move into itself.
TEST(MoveDriver, ItemsAlreadyThereAndAFileIntoItsSiblingFolder) {
  quorvanta::testing::TempDir tmp;
  fs::create_directories(tmp / "dest/sub");
  const fs::path a = tmp.write("dest/a.txt", "a");
  const fs::path b = tmp.write("dest/b.txt", "b");
  auto job = make_move_job({a, b}, tmp / "dest");
  const auto moved = run_move(*job);
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved->empty());
  EXPECT_EQ(messages(job->context),
            (std::vector<std::string>{"Already in that folder [a.txt]", "Already in that folder [b.txt]"}));
  auto checked = *moved;
  EXPECT_TRUE(core::check_move_results(checked, job->context));

  auto into_sub = make_move_job({a}, tmp / "dest/sub");
  const auto sub = run_move(*into_sub);
  ASSERT_TRUE(sub) << core::error_text(sub.error());
  EXPECT_EQ(*sub, std::vector<fs::path>{tmp / "dest/sub/a.txt"});
}

// When the plain rename cannot be used, the file must still arrive by copying and the original
// must go. Four cases fail the item's own rename; in the last one the probe finds out beforehand
// that renames replace.
TEST(MoveDriver, OtherVolumesAndUnsafeRenamesTakeTheCopyRoad) {
  const struct {
    const char* name;
    int errnum;  // the item rename's failure; 0: the probe finds renames that replace
  } cases[] = {{"another volume", EXDEV}, {"EINVAL", EINVAL}, {"ENOSYS", ENOSYS}, {"EOPNOTSUPP", EOPNOTSUPP},
               {"rename replaced", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quorvanta::testing::TempDir tmp;
    make_src_dest(tmp);
    const fs::path file = tmp.write("src/a.txt", "a");
    auto ops = std::make_shared<ScriptedMoveOps>();
    int item_renames = 0;
    ops->on_rename = [&](const platform::EntryRoute& from, const platform::EntryRoute& to) -> std::optional<int> {
      // Renames from private names belong to the temporary files, the others to the user's item.
      // Keeping them apart lets a case fail the item's rename while the probe still sees a good
      // file system.
      if (is_private(from)) {
        // An empty answer leaves the rename to the real file system.
        if (c.errnum != 0) return std::nullopt;
        // A file system that replaces: the second name takes the first file.
        fs::rename(platform::route_display_path(from), platform::route_display_path(to));
        return 0;
      }
      ++item_renames;
      return c.errnum;
    };
    auto job = make_move_job({file}, tmp / "dest");
    const auto moved = run_move(*job, ops);
    ASSERT_TRUE(moved) << core::error_text(moved.error());
    EXPECT_EQ(*moved, std::vector<fs::path>{tmp / "dest" / "a.txt"});
    // One refusal is enough to change to copying, with no second try under another name. In the
    // replacing case the count is 0, because after the probe's finding the item's rename is not
    // attempted at all.
    EXPECT_EQ(item_renames, c.errnum != 0 ? 1 : 0);
    EXPECT_EQ(quorvanta::testing::read_file(tmp / "dest" / "a.txt"), "a");
    EXPECT_FALSE(fs::exists(file));
    const auto notes = messages(job->context);
    const bool copied_note = std::ranges::find(notes, "Moved by copying, because this drive can\u2019t rename files "
                                                      "safely.") != notes.end();
    // Copying to another volume is not put down to unsafe renames, so EXDEV is the one case
    // without this note.
    EXPECT_EQ(copied_note, c.errnum != EXDEV);
    EXPECT_EQ(private_entries(tmp.path()), std::vector<std::string>{});
  }
}

// The destination is really empty; the scripted EEXIST alone makes each candidate look taken. The
// driver goes on to the next name each time and must give up after 10,000 tries with an error
// instead of looping on.
TEST(MoveDriver, TenThousandTakenNames) {
  quorvanta::testing::TempDir tmp;
  make_src_dest(tmp);
  const fs::path file = tmp.write("src/a.txt", "a");
  auto ops = std::make_shared<ScriptedMoveOps>();
  int attempts = 0;
  ops->on_rename = [&](const platform::EntryRoute& from, const platform::EntryRoute&) -> std::optional<int> {
    // The probe's renames run for real and are not counted, so attempts holds only the candidates
    // tried for a.txt.
    if (is_private(from)) return std::nullopt;
    ++attempts;
    return EEXIST;
  };
  auto job = make_move_job({file}, tmp / "dest");
  const auto moved = run_move(*job, ops);
  ASSERT_FALSE(moved);
  EXPECT_EQ(attempts, 10'000);
  EXPECT_EQ(moved.error().kind, core::ErrorKind::InvalidOptions);
  EXPECT_EQ(moved.error().detail,
            "Move skipped: all output candidates occupied [a.txt]");
}

// When every item fails, the error text is kept short while the job notes keep all 25 failures.
TEST(MoveDriver, TwentyFiveFailuresListTwentyMessages) {
  quorvanta::testing::TempDir tmp;
  make_src_dest(tmp);
  std::vector<fs::path> files;
  for (int i = 0; i < 25; ++i) files.push_back(tmp.write("src/f" + std::to_string(i), "x"));
  auto ops = std::make_shared<ScriptedMoveOps>();
  ops->on_rename = [](const platform::EntryRoute& from, const platform::EntryRoute&) -> std::optional<int> {
    // The error number is wrapped in an optional because the two branches need a common type.
    return is_private(from) ? std::nullopt : std::optional<int>(EIO);
  };
  auto job = make_move_job(files, tmp / "dest");
  const auto moved = run_move(*job, ops);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().operation, "move without replacing");
  const std::string& detail = moved.error().detail;
  EXPECT_TRUE(detail.ends_with("[f19]; +5 more")) << detail;
  // Nineteen separators stand between the twenty messages, and one more comes before "+5 more",
  // which makes 20.
  EXPECT_EQ(std::count(detail.begin(), detail.end(), ';'), 20);
  EXPECT_EQ(job->context.job_notes.size(), 25U);
}

// A cancel stops the job but does not undo it: f1 and f2 stay moved and are returned as a success,
// while f3 to f10 remain in the source folder.
TEST(MoveDriver, CancelledDuringTheThirdItem) {
  quorvanta::testing::TempDir tmp;
  make_src_dest(tmp);
  std::vector<fs::path> files;
  for (int i = 1; i <= 10; ++i) files.push_back(tmp.write("src/f" + std::to_string(i), "x"));
  auto job = make_move_job(files, tmp / "dest");
  auto ops = std::make_shared<ScriptedMoveOps>();
  ops->on_rename = [&](const platform::EntryRoute& from, const platform::EntryRoute&) -> std::optional<int> {
    if (!is_private(from) && *from.name() == "f3") {
      // The cancel arrives in the middle of f3's rename. EEXIST then sends the driver on towards
      // another name, and it must see the cancel there instead of trying again.
      core::request_cancel(job->context.cancel);
      return EEXIST;
    }
    return std::nullopt;
  };
  const auto moved = run_move(*job, ops);
  ASSERT_TRUE(moved) << core::error_text(moved.error());
  EXPECT_EQ(*moved, (std::vector<fs::path>{tmp / "dest/f1", tmp / "dest/f2"}));
  const auto notes = messages(job->context);
  // One note for f3 and seven for f4 to f10 make eight. The size is asserted because the lines
  // below index into the list.
  ASSERT_EQ(notes.size(), 8U);
  // The item the cancel came in is named, not the job's first input.
  EXPECT_EQ(notes[0], "Move skipped: move selected item '" + (tmp / "src/f3").string() +
                          "': Cancelled: the move was cancelled [f3]");
  for (int i = 4; i <= 10; ++i) {
    // Index 0 belongs to f3, so f4 is at 1 and f10 at 7.
    EXPECT_EQ(notes[static_cast<std::size_t>(i - 3)], "Move stopped: job canceled or limit reached [f" + std::to_string(i) + "]");
  }
  for (int i = 3; i <= 10; ++i) EXPECT_TRUE(fs::exists(tmp / ("src/f" + std::to_string(i))));
}

// The destination gets a new name while b is on its way. All three files must end up in that same
// folder, not in a new one under the old name, and the job reports the change once.
TEST(MoveDriver, DestinationRenamedMidJobAndOneProbePerVolume) {
  quorvanta::testing::TempDir tmp;
  make_src_dest(tmp);
  const fs::path a = tmp.write("src/a", "a");
  const fs::path b = tmp.write("src/b", "b");
  const fs::path c = tmp.write("src/c", "c");
  auto ops = std::make_shared<ScriptedMoveOps>();
  int probe_renames = 0;
  ops->on_rename = [&](const platform::EntryRoute& from, const platform::EntryRoute&) -> std::optional<int> {
    if (is_private(from)) ++probe_renames;
    // The folder is renamed first, and the empty answer then lets b's real rename go ahead, so b
    // already has to arrive in a folder whose path has changed.
    if (*from.name() == "b") fs::rename(tmp / "dest", tmp / "renamed");
    return std::nullopt;
  };
  auto job = make_move_job({a, b, c}, tmp / "dest");
  const auto moved = run_move(*job, ops);
  ASSERT_TRUE(moved) << core::error_text(moved.error());
  // Even a, which was moved before the folder got its new name, is reported at its present path.
  EXPECT_EQ(*moved, (std::vector<fs::path>{tmp / "renamed/a", tmp / "renamed/b", tmp / "renamed/c"}));
  EXPECT_EQ(messages(job->context),
            std::vector<std::string>{"The destination folder was renamed to renamed during the move."});
  EXPECT_EQ(probe_renames, 2);  // one probe: two renames of its temporary files
  EXPECT_EQ(private_entries(tmp.path()), std::vector<std::string>{});
}

// The file has moved by the time the sync fails, so it stays in the outputs and its path can still
// be found. The failure is kept as an ItemFailed note and does not turn the whole result into an
// error.
TEST(MoveDriver, AFailedSyncIsAPartialMove) {
  quorvanta::testing::TempDir tmp;
  make_src_dest(tmp);
  const fs::path a = tmp.write("src/a", "a");
  auto ops = std::make_shared<ScriptedMoveOps>();
  ops->sync_folder_error = EIO;
  auto job = make_move_job({a}, tmp / "dest");
  const auto moved = run_move(*job, ops);
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, std::vector<fs::path>{tmp / "dest/a"});
  ASSERT_EQ(job->context.job_notes.size(), 1U);
  EXPECT_EQ(job->context.job_notes[0].code, core::ReportNoteCode::ItemFailed);
  EXPECT_EQ(job->context.job_notes[0].message,
            "Moved a, but could not sync the move: Input/output error (os error 5) [a]");
}

// A move with a fixed target takes exactly that name or fails. First "photo 2.jpg" goes home as
// photo.jpg; then other.jpg asks for the same name and is refused with AlreadyExists, where an
// ordinary move would have tried "photo 2.jpg".
TEST(MoveDriver, FixedNameIsNeverNumbered) {
  quorvanta::testing::TempDir tmp;
  fs::create_directories(tmp / "dups");
  fs::create_directories(tmp / "home");
  const fs::path parked = tmp.write("dups/photo 2.jpg", "p");
  auto job = make_move_job({parked}, tmp / "home");
  auto moved = run_move(*job, nullptr, tmp / "home/photo.jpg");
  ASSERT_TRUE(moved) << core::error_text(moved.error());
  EXPECT_EQ(*moved, std::vector<fs::path>{tmp / "home/photo.jpg"});

  const fs::path again = tmp.write("dups/other.jpg", "o");
  auto taken = make_move_job({again}, tmp / "home");
  const auto refused = run_move(*taken, nullptr, tmp / "home/photo.jpg");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().operation, "move without replacing");
  EXPECT_EQ(refused.error().io_kind, core::IoErrorKind::AlreadyExists);
  // The content is still "p" from the first move, so the refused one replaced nothing.
  EXPECT_EQ(quorvanta::testing::read_file(tmp / "home/photo.jpg"), "p");
}

// The probe tries two renames of its own files, one onto an existing name and one onto a free
// name. A rename that replaces or is not supported makes both answers false. Another volume or a
// changed identity costs only the second answer. An I/O error proves nothing either way, so the
// probe itself fails.
TEST(MoveProbe, AnswersPerFileSystemBehaviour) {
  const struct {
    const char* name;
    int first_rename;   // onto the existing second file; -1: the real call, 0: it replaced
    int second_rename;  // onto the freed third name
    bool identity_changes;
    std::optional<PublicationProbe> expected;  // absent: the probe fails
  } cases[] = {
      {"local disk", -1, -1, false, PublicationProbe{true, true}},
      {"a rename that replaced", 0, -1, false, PublicationProbe{false, false}},
      {"EINVAL", EINVAL, -1, false, PublicationProbe{false, false}},
      {"ENOSYS", ENOSYS, -1, false, PublicationProbe{false, false}},
      {"EOPNOTSUPP on the free name", -1, EOPNOTSUPP, false, PublicationProbe{false, false}},
      {"another volume on the free name", -1, EXDEV, false, PublicationProbe{true, false}},
      {"another volume for both", EXDEV, -1, false, PublicationProbe{true, false}},
      {"renames change identity", -1, -1, true, PublicationProbe{true, false}},
      {"an I/O error", EIO, -1, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quorvanta::testing::TempDir tmp;
    auto ops = std::make_shared<ScriptedMoveOps>();
    int renames = 0;
    ops->on_rename = [&](const platform::EntryRoute& from, const platform::EntryRoute& to) -> std::optional<int> {
      // The counter tells the two renames apart by order: the first call takes first_rename, any
      // later one second_rename.
      const int scripted = ++renames == 1 ? c.first_rename : c.second_rename;
      if (scripted < 0) return std::nullopt;
      // For 0 the replacement is really carried out, so the probe finds the files as such a file
      // system would leave them.
      if (scripted == 0) fs::rename(platform::route_display_path(from), platform::route_display_path(to));
      return scripted;
    };
    if (c.identity_changes) {
      // Every identity asked for through this hook comes back as the same pair, whichever file is
      // meant.
      ops->on_identity = [](const platform::EntryRoute&) { return platform::EntryIdentity{1, 1}; };
    }
    // The state holds the remembered answers, so each case has a fresh one; a shared state could
    // answer from an earlier case.
    auto state = std::make_shared<MoveJobState>();
    const auto folder = *platform::route_open_directory_path(tmp.path());
    const auto probe = probe_safe_publication(folder, ops, state);
    if (c.expected) {
      ASSERT_TRUE(probe) << probe.error().message();
      EXPECT_EQ(*probe, *c.expected);
      EXPECT_TRUE(probe_safe_publication(folder, ops, state));  // from the cache
      // Two calls but one probe run: the second call for the same folder was answered without
      // touching the disk again.
      EXPECT_EQ(state->probes_run, 1U);
    } else {
      EXPECT_FALSE(probe);
    }
    // The temporary files must be gone after the failing case as well, with none recorded as left
    // behind.
    EXPECT_TRUE(fs::is_empty(tmp.path())) << tmp.listing().front();
    EXPECT_TRUE(state->leftovers.empty());
  }
}

// A round trip for a single file: plan_file_move picks the name in the target folder, and
// restore_moved_file takes the exact old path.
TEST(MoveDriver, OneFileMovedAsideAndPutBack) {
  quorvanta::testing::TempDir tmp;
  fs::create_directories(tmp / "photos");
  fs::create_directories(tmp / "dups");
  const fs::path photo = tmp.write("photos/photo.jpg", "jpeg");
  const auto aside = plan_file_move(move_intake(photo), tmp / "dups", std::nullopt, core::new_cancel_flag());
  ASSERT_TRUE(aside) << core::error_text(aside.error());
  EXPECT_EQ(aside->outputs, std::vector<fs::path>{tmp / "dups/photo.jpg"});
  // The intake is taken anew from where the file is now, since the first one describes the old
  // path.
  const auto back = restore_moved_file(move_intake(tmp / "dups/photo.jpg"), photo, core::new_cancel_flag());
  ASSERT_TRUE(back) << core::error_text(back.error());
  EXPECT_EQ(back->outputs, std::vector<fs::path>{photo});
  EXPECT_EQ(quorvanta::testing::read_file(photo), "jpeg");
  EXPECT_FALSE(fs::exists(tmp / "dups/photo.jpg"));
}

}  // namespace
}  // namespace quorvanta::engines::actions
