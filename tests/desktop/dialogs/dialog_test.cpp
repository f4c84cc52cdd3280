// The dialog tasks: what each asks, how a cancel answers, and zenity as the
// dialog program (a fake zenity on PATH). A slow dialog never holds the
// interface loop: the task's work runs on a background thread.
#include "desktop/dialogs/dialog_tasks.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <variant>

#include <gtest/gtest.h>

#include "desktop/dialogs/zenity_dialog.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::desktop::dialogs {
namespace {

namespace fs = std::filesystem;

// What a task's message carries in these tests.
struct Answer {
  Paths paths;
  MaybePath path;
  int context = 0;
};

// Runs the background work of a task on this thread, as the runner would on
// its own, and returns the message.
Answer run(ui::Task<Answer> task) {
  for (auto& action : task.actions()) {
    if (auto* perform = std::get_if<ui::Action<Answer>::Perform>(&action.value)) return perform->work();
  }
  ADD_FAILURE() << "the task has no background work";
  return {};
}

// A facility that records the request and answers what the test says.
struct FakeFacility {
  std::optional<Paths> answer;
  std::shared_ptr<std::vector<DialogRequest>> seen = std::make_shared<std::vector<DialogRequest>>();
  DialogFacility facility() {
    return [answer = answer, seen = seen](const DialogRequest& r) {
      seen->push_back(r);
      return answer;
    };
  }
};

TEST(DialogTasks, EachAsksItsOwnDialog) {
  FakeFacility fake;
  fake.answer = Paths{"/a", "/b"};
  const Answer files = run(choose_files_task<Answer>(fake.facility(), [](Paths p) { return Answer{p, {}, 0}; }));
  EXPECT_EQ(files.paths, (Paths{"/a", "/b"}));
  const Answer image = run(choose_image_task<Answer, int>(
      fake.facility(), 7, [](MaybePath p, int context) { return Answer{{}, p, context}; }));
  EXPECT_EQ(image.path, fs::path("/a"));
  EXPECT_EQ(image.context, 7);
  run(choose_output_folder_task<Answer>(fake.facility(), [](MaybePath p) { return Answer{{}, p, 0}; }));
  run(choose_results_folder_task<Answer>(fake.facility(), [](MaybePath p) { return Answer{{}, p, 0}; }));

  ASSERT_EQ(fake.seen->size(), 4U);
  const auto& s = *fake.seen;
  EXPECT_EQ(s[0].title, "Choose files for Quorvanta");
  EXPECT_EQ(s[0].kind, DialogKind::ManyFiles);
  EXPECT_TRUE(s[0].filters.empty());
  EXPECT_EQ(s[1].title, "Choose image");
  EXPECT_EQ(s[1].kind, DialogKind::OneFile);
  EXPECT_EQ(s[1].filters, (std::vector<DialogFilter>{
                              {"Images", {"jpg", "jpeg", "png", "webp", "tif", "tiff", "bmp", "jxl"}}}));
  EXPECT_EQ(s[2].title, "Choose output folder");
  EXPECT_EQ(s[2].kind, DialogKind::Folder);
  EXPECT_EQ(s[3].title, "Choose wheel results folder");
  EXPECT_EQ(s[3].kind, DialogKind::Folder);
}

TEST(DialogTasks, CancellingAnswersNothingNeverAFailure) {
  FakeFacility cancelled;
  EXPECT_TRUE(run(choose_files_task<Answer>(cancelled.facility(), [](Paths p) { return Answer{p, {}, 0}; }))
                  .paths.empty());
  const Answer image = run(choose_image_task<Answer, int>(
      cancelled.facility(), 42, [](MaybePath p, int context) { return Answer{{}, p, context}; }));
  EXPECT_EQ(image.path, std::nullopt);
  EXPECT_EQ(image.context, 42);
  // A dialog facility that dies gives the same answer as a cancel.
  const DialogFacility broken = [](const DialogRequest&) -> std::optional<Paths> { throw std::runtime_error("gone"); };
  EXPECT_EQ(run(choose_output_folder_task<Answer>(broken, [](MaybePath p) { return Answer{{}, p, 0}; })).path,
            std::nullopt);
}

TEST(ZenityDialog, ArgumentsFollowTheRequest) {
  DialogRequest image{"Choose image", {}, DialogKind::OneFile};
  file_dialog_add_image_filter(image);
  EXPECT_EQ(zenity_arguments(image),
            (std::vector<std::string>{"--file-selection", "--title=Choose image",
                                      "--file-filter=Images | *.jpg *.jpeg *.png *.webp *.tif *.tiff *.bmp *.jxl"}));
  EXPECT_EQ(zenity_arguments({"Choose files for Quorvanta", {}, DialogKind::ManyFiles}),
            (std::vector<std::string>{"--file-selection", "--title=Choose files for Quorvanta", "--multiple",
                                      "--separator=\n"}));
  EXPECT_EQ(zenity_arguments({"Choose output folder", {}, DialogKind::Folder}),
            (std::vector<std::string>{"--file-selection", "--title=Choose output folder", "--directory"}));
  EXPECT_EQ(zenity_arguments(save_file_request("Duplicates.csv")),
            (std::vector<std::string>{"--file-selection", "--save", "--filename=Duplicates.csv"}));
}

TEST(ZenityDialog, AnswersNeverSplitANameIntoOtherPaths) {
  quorvanta::testing::TempDir tmp;
  const std::string a = tmp.write("a.png", "").string();
  const std::string b = tmp.write("b.png", "").string();
  const std::string odd = tmp.write("a.png\nb.png", "").string();
  const std::string lone = tmp.write("x\ny.png", "").string();
  const DialogRequest many{"t", {}, DialogKind::ManyFiles};
  const DialogRequest one{"t", {}, DialogKind::OneFile};
  const DialogRequest save = save_file_request("Duplicates.csv");
  const struct {
    const DialogRequest* request;
    std::string output;
    std::optional<Paths> expected;
  } cases[] = {
      {&many, a + "\n" + b + "\n", Paths{a, b}},
      {&many, a + "\n", Paths{a}},
      {&many, "", std::nullopt},
      {&many, a + "\n" + tmp.path().string() + "/missing.png\n", std::nullopt},
      {&many, lone + "\n", Paths{lone}},  // only the whole name exists
      {&many, tmp.path().string() + "/a.png\n" + tmp.path().string() + "/b.png", Paths{a, b}},
      {&one, a + "\n", Paths{a}},
      {&one, "relative.png\n", std::nullopt},
      // A name to save under need not exist; its folder must.
      {&save, tmp.path().string() + "/new.csv\n", Paths{tmp.path() / "new.csv"}},
      {&save, tmp.path().string() + "/none/new.csv\n", std::nullopt},
      {&save, "new.csv\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_zenity_answer(*c.request, c.output), c.expected) << c.output;
  // A name holding a line feed: only the whole name is a path.
  EXPECT_EQ(parse_zenity_answer(many, odd + "\n"), Paths{odd});
  // Read both ways, the answer names existing files: neither reading is trusted.
  fs::create_directories(tmp.path().string() + "/d.png\n" + tmp.path().string());
  tmp.write("d.png", "");
  std::ofstream(tmp.path().string() + "/d.png\n" + a);
  EXPECT_EQ(parse_zenity_answer(many, tmp.path().string() + "/d.png\n" + a + "\n"), std::nullopt);
}

TEST(ZenityDialog, AFakeZenityOnPathIsShownAndAnswered) {
  quorvanta::testing::TempDir tmp;
  const std::string chosen = tmp.write("photo.jpg", "").string();
  fs::create_directory(tmp / "bin");
  tmp.write("bin/zenity", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (tmp / "argv").string() + "\"\necho '" + chosen +
                              "'\n");
  fs::permissions(tmp / "bin/zenity", fs::perms::owner_all);
  const std::string old_path = std::getenv("PATH");
  ::setenv("PATH", ((tmp / "bin").string() + ":" + old_path).c_str(), 1);
  const auto answer = zenity_dialog({"Choose image", {}, DialogKind::OneFile});
  ::setenv("PATH", old_path.c_str(), 1);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->chosen, Paths{chosen});
  EXPECT_EQ(quorvanta::testing::read_file(tmp / "argv"), "--file-selection\n--title=Choose image\n");
}

// Cancel is an answer; a zenity that is missing or fails to show its
// dialog is not, so the next chooser is tried.
TEST(ZenityDialog, OnlyCancelCountsAsAnAnswer) {
  struct Case {
    const char* script;  // the fake zenity's body; none: no zenity on PATH
    bool answered;
  };
  const Case cases[] = {
      {"exit 1", true},
      {"exit 255", false},
      {"exit 5", false},
      {"kill -9 $$", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    quorvanta::testing::TempDir tmp;
    fs::create_directory(tmp / "bin");
    if (c.script != nullptr) {
      tmp.write("bin/zenity", std::string("#!/bin/sh\n") + c.script + "\n");
      fs::permissions(tmp / "bin/zenity", fs::perms::owner_all);
    }
    const std::string old_path = std::getenv("PATH");
    ::setenv("PATH", (tmp / "bin").c_str(), 1);
    const auto answer = zenity_dialog({"Choose files", {}, DialogKind::ManyFiles});
    ::setenv("PATH", old_path.c_str(), 1);
    EXPECT_EQ(answer.has_value(), c.answered) << (c.script ? c.script : "no zenity");
    if (answer) {
      EXPECT_EQ(answer->chosen, std::nullopt);
    }
  }
}

}  // namespace
}  // namespace quorvanta::desktop::dialogs
