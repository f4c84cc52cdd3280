// The segmentation program's contract, with shell scripts in its place:
// locating the installation, the model check and its process-wide cache,
// arguments, environment, time limits, the CPU retry and the device line.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <algorithm>
#include <array>
#include <thread>

#include "core/job/cancel_flag.h"
#include "engines/matting/matting_runtime.h"
#include "tests/engines/matting/matting_fake_program.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::matting {
namespace {

namespace fs = std::filesystem;
using core::ErrorKind;
using testing::FakeInstallation;
using testing::ScopedEnv;
using namespace std::chrono_literals;

// A job context over a real clock with the given wall-clock limit.
class Job {
 public:
  // The input path need not exist, since these tests call the runtime directly and it is there to
  // complete the plan. The limit has to be set before the context is made from it. A test can pass
  // its own clock to act at a chosen reading.
  explicit Job(std::chrono::nanoseconds limit = 300s, core::MonotonicClock clock = {}) {
    core::IntakeRecord input;
    input.path = "/photos/photo.png";
    plan_.inputs.push_back(input);
    plan_.destination = "/photos";
    core::EngineLimits limits;
    limits.wall_clock_limit = limit;
    context_ = core::new_job_context(plan_, limits, core::new_cancel_flag(), nullptr, std::move(clock));
  }
  // Handed out by reference so that a test can raise the cancel flag or replace the clock of the
  // very context under test.
  core::JobContext& context() { return context_; }

 private:
  core::PlannedJob plan_;
  core::JobContext context_;
};

// Calls the runtime layer without the engine around it. The verdict on the model is shared by the
// whole process, so it is dropped before and after each test, and the read counts below start from
// zero.
class MattingRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_model_verification_cache(); }
  void TearDown() override { reset_model_verification_cache(); }

  // Resolves the folder only: `canonical` fails on a path that does not exist, and no test here
  // writes input.png. The script does not open it either; it merely logs the argument.
  fs::path input() const { return fs::canonical(fake.work()) / "input.png"; }
  fs::path mask() const { return fs::canonical(fake.work()) / "mask.png"; }

  // One full pass: model check, mask file, program run and device name. The fake's own identity
  // makes the model check succeed unless a test has altered the file.
  core::Result<std::string> prepare(bool cpu_only, Job& job) const {
    return prepare_matting_runtime(fake.runtime(), fake.identity(), cpu_only, input(), mask(), job.context());
  }

  FakeInstallation fake;
};

TEST_F(MattingRuntimeTest, LocatesTheInstallationBesideTheExecutable) {
  // The processor check is passed in as a function, so both answers can be tried on any machine.
  // The executable itself is not created by the fake; its folder is what counts.
  const MattingLocation found = locate_matting_runtime(fake.executable(), [] { return true; });
  ASSERT_TRUE(found.runtime);
  EXPECT_EQ(found.runtime->model, fs::canonical(fake.model()));
  EXPECT_EQ(found.runtime->root, fs::canonical(fake.base() / "visioncpp"));
  EXPECT_EQ(found.runtime->program, fs::canonical(fake.program()));
  EXPECT_FALSE(found.unsupported_reason);

  // A processor without the features is reported whatever else is found.
  const MattingLocation old_processor = locate_matting_runtime(fake.executable(), [] { return false; });
  // The files are still found and returned along with the reason, so a caller has to look at the
  // reason too and not just at the presence of a runtime.
  EXPECT_TRUE(old_processor.runtime);
  EXPECT_EQ(old_processor.unsupported_reason, kProcessorMessage);

  // A linked model is resolved to its file.
  fs::rename(fake.model(), fake.base() / "real.onnx");
  // The link keeps the expected file name while the real file has another, so the result shows
  // that the target's path is returned and not the link's.
  fs::create_symlink(fake.base() / "real.onnx", fake.model());
  const MattingLocation linked = locate_matting_runtime(fake.executable(), [] { return true; });
  ASSERT_TRUE(linked.runtime);
  EXPECT_EQ(linked.runtime->model, fs::canonical(fake.base() / "real.onnx"));

  fs::remove(fake.model());
  EXPECT_FALSE(locate_matting_runtime(fake.executable(), [] { return true; }).runtime);
  EXPECT_FALSE(locate_matting_runtime(fs::path("/"), [] { return true; }).runtime);
}

TEST_F(MattingRuntimeTest, WithNothingBesideTheExecutableAProgramOnPathIsUsed) {
  ::quorvanta::testing::TempDir elsewhere;
  {
    // The relative entry comes first and must not end the search or be used. From the program in
    // `visioncpp/bin` the model is then found in the `models` folder beside `visioncpp`.
    const ScopedEnv path("PATH", "relative/bin:" + (fake.base() / "visioncpp" / "bin").string());
    const MattingLocation found = locate_matting_runtime(elsewhere.path() / "quorvanta", [] { return true; });
    ASSERT_TRUE(found.runtime);
    EXPECT_EQ(found.runtime->program, fs::canonical(fake.program()));
    EXPECT_EQ(found.runtime->model, fs::canonical(fake.model()));
  }
  // The guard in the block above has already put the old PATH back; this one removes the variable
  // altogether, which leaves nowhere to search.
  const ScopedEnv no_path("PATH", std::nullopt);
  EXPECT_FALSE(locate_matting_runtime(elsewhere.path() / "quorvanta", [] { return true; }).runtime);
}

TEST_F(MattingRuntimeTest, AProgramThatIsNotAFileLeavesTheRuntimeAbsent) {
  fs::remove(fake.program());
  // A folder under the program's name: existence alone does not make it a program.
  fs::create_directory(fake.program());
  EXPECT_FALSE(locate_matting_runtime(fake.executable(), [] { return true; }).runtime);
}

TEST_F(MattingRuntimeTest, ArgumentsAndTheBareEnvironment) {
  const ScopedEnv home("HOME", "/home/someone");
  const ScopedEnv tmp("TMP", "/var/tmp/someone");
  // Variables that could be passed on are set or cleared here explicitly, so the exact comparison
  // below does not depend on the machine. An unset one must be absent in the child, not empty.
  const ScopedEnv temp("TEMP", std::nullopt);
  const ScopedEnv runtime_dir("XDG_RUNTIME_DIR", std::nullopt);
  const ScopedEnv local("LOCALAPPDATA", std::nullopt);
  const ScopedEnv other("QUORVANTA_NOT_FOR_THE_CHILD", "1");
  const MattingRuntime runtime = fake.runtime();
  const std::vector<std::string> base_args = {
      "birefnet", "-m", runtime.model.string(), "-i", input().string(), "-o", mask().string()};
  struct Case {
    bool cpu_only;
    std::vector<std::string> args;
  };
  std::vector<std::string> cpu_args = base_args;
  // The CPU choice is appended at the end, so the mask path stays the seventh argument in both
  // forms and script bodies can rely on "$7".
  cpu_args.insert(cpu_args.end(), {"-b", "cpu"});
  for (const Case& c : {Case{false, base_args}, Case{true, cpu_args}}) {
    // The log is appended to by every start; without this the second round would find two runs.
    fs::remove(fake.log());
    Job job;
    auto device = prepare(c.cpu_only, job);
    ASSERT_TRUE(device) << device.error().detail;
    const auto runs = fake.runs();
    ASSERT_EQ(runs.size(), 1U) << c.cpu_only;
    EXPECT_EQ(runs[0].args, c.args);
    std::vector<std::string> env = runs[0].env;
    // The order of environment entries is not part of the contract. The comparison covers the
    // whole list, so a variable slipping through, such as the one set above for this purpose,
    // fails the test.
    std::ranges::sort(env);
    EXPECT_EQ(env, (std::vector<std::string>{"HOME=/home/someone",
                                             "LD_LIBRARY_PATH=" + (runtime.root / "bin").string() + ":" +
                                                 (runtime.root / "lib").string(),
                                             "TMP=/var/tmp/someone"}));
    EXPECT_EQ(runs[0].mask, "0 600");  // an empty private file waits for the mask
  }
}

TEST_F(MattingRuntimeTest, WithoutHomeTheChildHasNoHome) {
  const ScopedEnv home("HOME", std::nullopt);
  Job job;
  ASSERT_TRUE(prepare(true, job));
  const auto runs = fake.runs();
  ASSERT_EQ(runs.size(), 1U);
  // Looks for the name with its equals sign, so that an empty HOME would be caught as well.
  for (const std::string& entry : runs[0].env) EXPECT_FALSE(entry.starts_with("HOME=")) << entry;
}

TEST_F(MattingRuntimeTest, AFailedAutomaticRunIsRetriedOnTheCpuWithAFreshMask) {
  // The script tells the two attempts apart by their arguments. The automatic one leaves eight
  // bytes and mode 644 behind before failing, so "0 600" in the second run proves that the mask
  // file was made anew.
  fake.set_body(R"(case "$*" in
  *"-b cpu"*) exit 0 ;;
  *) echo partial > "$7"; chmod 644 "$7"; exit 1 ;;
esac)");
  Job job;
  auto device = prepare(false, job);
  ASSERT_TRUE(device) << device.error().detail;
  EXPECT_EQ(*device, "the CPU");
  const auto runs = fake.runs();
  ASSERT_EQ(runs.size(), 2U);
  // Seven arguments mean that no device was named: this was the automatic attempt.
  EXPECT_EQ(runs[0].args.size(), 7U);
  EXPECT_EQ(runs[1].args.back(), "cpu");
  EXPECT_EQ(runs[1].mask, "0 600");
}

TEST_F(MattingRuntimeTest, TheAutomaticRunGetsHalfTheTimeLeftAtMostTwoMinutes) {
  struct Case {
    MattingDevice device;
    std::chrono::nanoseconds remaining, limit;
  };
  // Half of 300 s is 150 s and is capped at 120 s; 100 s gives 50 s. A deadline already passed
  // gives 0, not a negative limit. The CPU run has nothing after it to save time for and gets
  // everything that is left.
  const Case cases[] = {
      {MattingDevice::Auto, 300s, 120s}, {MattingDevice::Auto, 240s, 120s}, {MattingDevice::Auto, 100s, 50s},
      {MattingDevice::Cpu, 300s, 300s},  {MattingDevice::Cpu, 7s, 7s},     {MattingDevice::Auto, -1s, 0s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matting_run_limit(c.device, c.remaining), c.limit) << c.remaining.count();
  }

  // A hanging automatic run is stopped at half the job's time; the CPU run
  // then gets the rest.
  fake.set_body(R"(case "$*" in
  *"-b cpu"*) echo "- device: CPU - test" ;;
  *) exec sleep 60 ;;
esac)");
  // Of 6 s the automatic run may use 3 s, and about 3 s remain for the second. `exec` in the
  // script makes the sleep the process that gets stopped, instead of a child that could outlive
  // its shell.
  Job job(6s);
  auto device = prepare(false, job);
  ASSERT_TRUE(device) << device.error().detail;
  EXPECT_EQ(*device, "the CPU");
  EXPECT_EQ(fake.runs().size(), 2U);
}

TEST_F(MattingRuntimeTest, TheLastDeviceLineNamesTheDevice) {
  struct Case {
    std::string body;
    bool cpu_only;
    std::string device;
  };
  // The last usable line counts, whichever device it names. A name with bytes outside ASCII is
  // passed over and the earlier one stands. Error output is searched too. With no line at all the
  // answer depends on the request: "the CPU" if that was demanded, otherwise a neutral wording.
  const Case cases[] = {
      {"echo '- device: Vulkan0 (Radeon RX)'; echo '- device: CPU - 8 threads'", false, "the CPU"},
      {"echo '- device: CPU - 8 threads'; echo '- device: Vulkan0 (Radeon RX)'", false, "Vulkan0 (Radeon RX)"},
      {"echo '- device: cPu'", false, "the CPU"},
      {"echo '- device: Vulkan0'; echo '- device: Grafikkarte \303\244'", false, "Vulkan0"},
      {"echo 'nothing to say'", false, "the selected device"},
      {"echo 'nothing to say'", true, "the CPU"},
      {"echo '- device: Vulkan0' >&2", false, "Vulkan0"},
  };
  for (const Case& c : cases) {
    fake.set_body(c.body);
    Job job;
    auto device = prepare(c.cpu_only, job);
    ASSERT_TRUE(device) << c.body << ": " << device.error().detail;
    EXPECT_EQ(*device, c.device) << c.body;
  }
}

TEST(ParseDeviceLine, KeepsPrintableNamesOnly) {
  struct Case {
    std::string line;
    std::optional<std::string> device;
  };
  // "CPU" alone or followed by a dash and a description becomes "the CPU", in any case of letters;
  // "CPUX" and "CPU -" are kept as names. The prefix has 10 characters, so 502 more make 512,
  // still accepted with the name cut to 160, and 503 make 513, refused.
  const Case cases[] = {
      {"- device: CPU - OpenCV DNN", "the CPU"},
      {"  - device:   CPU   ", "the CPU"},
      {"- device: cpu", "the CPU"},
      {"- device: CPUX", "CPUX"},
      {"- device: CPU -", "CPU -"},
      {"- device: GPU 0", "GPU 0"},
      {"- device:", std::nullopt},
      {"- device:    ", std::nullopt},
      {"device: GPU", std::nullopt},
      {"- device: caf\xc3\xa9", std::nullopt},
      {"- device: \xff", std::nullopt},
      {"- device: " + std::string(502, 'x'), std::string(160, 'x')},
      {"- device: " + std::string(503, 'x'), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_device_line(c.line), c.device) << c.line.substr(0, 40);
}

TEST_F(MattingRuntimeTest, ProgramFailuresEndWithTheirOwnSentences) {
  struct Case {
    std::string body;
    std::chrono::nanoseconds limit;
    ErrorKind kind;
    std::string detail;
  };
  // The exit status alone gives the general sentence. The same kind of failure with an allocation
  // message on the error output gets the sentence about memory, and running out of time differs in
  // its error kind as well.
  const Case cases[] = {
      {"exit 3", 300s, ErrorKind::UnsupportedConversion, "The background-removal program failed."},
      {"echo 'vision-cli: memory allocation failed' >&2; exit 1", 300s, ErrorKind::UnsupportedConversion,
       "Background removal ran out of memory."},
      {"exec sleep 60", 2s, ErrorKind::LimitsExceeded, "Background removal took too long and was stopped."},
  };
  for (const Case& c : cases) {
    fake.set_body(c.body);
    Job job(c.limit);
    // Limited to the CPU, so a failure is final. An automatic run would be followed by a second
    // attempt, which would start the failing body twice.
    auto device = prepare(true, job);
    ASSERT_FALSE(device) << c.body;
    EXPECT_EQ(device.error().kind, c.kind) << c.body;
    EXPECT_EQ(device.error().operation, "run background removal") << c.body;
    EXPECT_EQ(device.error().path, fake.runtime().program) << c.body;
    EXPECT_EQ(device.error().detail, c.detail) << c.body;
  }
}

TEST_F(MattingRuntimeTest, CancellingTheJobStopsTheProgram) {
  fake.set_body("exec sleep 60");
  Job job;
  // Cancelled once the program runs (its first log line is written).
  std::thread canceller([&job, log = fake.log()] {
    // Waits at most 2000 × 5 ms = 10 s, so a script that fails to start cannot hang the thread.
    // The log path was copied into the lambda.
    for (int i = 0; i < 2000 && !fs::exists(log); ++i) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(50ms);
    core::request_cancel(job.context().cancel);
  });
  auto device = prepare(true, job);
  // Joined before the first assertion: a failing ASSERT leaves the function at once, and
  // destroying a thread that is still joinable ends the whole process.
  canceller.join();
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().kind, ErrorKind::Cancelled);
  EXPECT_EQ(device.error().operation, "run background removal");
  EXPECT_EQ(device.error().detail, "cancellation requested");
}

TEST_F(MattingRuntimeTest, RefusalsBeforeTheProgramStarts) {
  Job job;
  // No working folder.
  auto nowhere = prepare_matting_runtime(fake.runtime(), fake.identity(), true, "/no/such/folder/input.png",
                                         "/no/such/folder/mask.png", job.context());
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().operation, "remove background");
  EXPECT_EQ(nowhere.error().path, "/no/such/folder/input.png");
  EXPECT_EQ(nowhere.error().detail, "resolve private image working directory");

  // A program the runner refuses gives the model-files sentence.
  MattingRuntime broken = fake.runtime();
  // A folder in place of the program. The model is intact, so its check passes and the refusal
  // comes from the attempt to start; the user still reads the sentence about missing files.
  broken.program = fake.base() / "visioncpp";
  auto refused = prepare_matting_runtime(broken, fake.identity(), true, input(), mask(), job.context());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::UnsupportedConversion);
  EXPECT_EQ(refused.error().operation, "remove background");
  EXPECT_EQ(refused.error().detail, kModelFilesMessage);
  EXPECT_TRUE(fake.runs().empty());
}

TEST_F(MattingRuntimeTest, AChangedModelFailsOnceAndIsNotReadAgain) {
  MattingModelIdentity changed = fake.identity();
  // Swaps the first hash digit for one sure to differ. The size still matches, so the difference
  // appears only after the file has been read and hashed.
  changed.sha256[0] = changed.sha256[0] == '0' ? '1' : '0';
  for (int attempt = 0; attempt < 2; ++attempt) {
    Job job;
    auto device = prepare_matting_runtime(fake.runtime(), changed, true, input(), mask(), job.context());
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error().kind, ErrorKind::UnsupportedConversion);
    EXPECT_EQ(device.error().operation, "remove background");
    EXPECT_EQ(device.error().path, fake.runtime().model);
    EXPECT_EQ(device.error().detail, kModelFilesMessage);
  }
  // Two attempts in separate jobs but one read: a failed verdict is remembered just like a good
  // one.
  EXPECT_EQ(model_verification_reads(), 1U);
  EXPECT_TRUE(fake.runs().empty());

  // A model of the right size with one byte changed fails the same way.
  reset_model_verification_cache();
  {
    // Opening for both reading and writing keeps the content; for writing alone it would empty the
    // file. The model consists of 'm', so the 'x' is a real change and the size stays the same.
    std::fstream file(fake.model(), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(1000);
    file.put('x');
  }
  Job job;
  EXPECT_FALSE(verify_matting_model(fake.runtime().model, fake.identity(), job.context()));
}

TEST_F(MattingRuntimeTest, AGrowingModelFailsAsSoonAsItPassesItsSize) {
  // The clock is read before every chunk; on its third reading the model
  // file grows by a chunk.
  auto readings = std::make_shared<int>(0);
  const fs::path model = fake.model();
  Job job(300s, [readings, model] {
    // Acts exactly once, on the third reading, and takes the model from 200,000 to 270,000 bytes.
    // The counter is shared through a pointer, so copies of the clock function count together.
    if (++*readings == 3) std::ofstream(model, std::ios::app | std::ios::binary) << std::string(70000, 'g');
    return std::chrono::steady_clock::now();
  });
  auto verified = verify_matting_model(fake.runtime().model, fake.identity(), job.context());
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error().detail, kModelFilesMessage);
}

TEST_F(MattingRuntimeTest, CancellationDuringTheCheckStoresNothing) {
  Job cancelled(300s);
  auto readings = std::make_shared<int>(0);
  core::CancelFlag flag = cancelled.context().cancel;
  // The clock is replaced after the context was made, so counting starts with the check itself.
  // The flag is raised in the midst of it, at the third reading.
  cancelled.context().clock = [readings, flag] {
    if (++*readings == 3) core::request_cancel(flag);
    return std::chrono::steady_clock::now();
  };
  auto first = verify_matting_model(fake.runtime().model, fake.identity(), cancelled.context());
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().kind, ErrorKind::Cancelled);

  Job next;
  EXPECT_TRUE(verify_matting_model(fake.runtime().model, fake.identity(), next.context()));
  // One read for the cancelled check and one for the next. Had the cancelled check left a verdict,
  // the second job would have failed or skipped its read.
  EXPECT_EQ(model_verification_reads(), 2U);
}

TEST_F(MattingRuntimeTest, TwoJobsAtOnceVerifyTheModelOnce) {
  std::vector<std::thread> threads;
  std::array<bool, 4> passed{};
  for (std::size_t i = 0; i < passed.size(); ++i) {
    threads.emplace_back([this, &passed, i] {
      Job job;
      // Each thread has its own job and writes its own array element, so they share no result; the
      // fake is only read. Elements of a `std::array<bool>` are separate objects, unlike the
      // packed bits of a `std::vector<bool>`.
      passed[i] = verify_matting_model(fake.runtime().model, fake.identity(), job.context()).has_value();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const bool ok : passed) EXPECT_TRUE(ok);
  // The jobs that did not read the file obtained their verdict from the one that did, even though
  // all four may ask before it is ready.
  EXPECT_EQ(model_verification_reads(), 1U);
}

TEST(MattingWorkDir, IsPrivateAndRemovesItself) {
  fs::path kept;
  {
    auto folder = create_matting_work_dir();
    ASSERT_TRUE(folder);
    kept = folder->path();
    EXPECT_TRUE(kept.filename().string().starts_with("quorvanta-matting-"));
    // The fixed name is followed by six characters that vary, so that several folders can exist at
    // the same time.
    EXPECT_EQ(kept.filename().string().size(), std::string("quorvanta-matting-").size() + 6);
    struct stat status {};
    ASSERT_EQ(::stat(kept.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700U);
    // Leaves a file inside, so the removal at the end of the block has to cope with a folder that
    // is not empty.
    std::ofstream(kept / "mask.png") << "x";
  }
  EXPECT_FALSE(fs::exists(kept));
}

}  // namespace
}  // namespace quorvanta::engines::matting
