/*
 * Sends key presses and control activations through panel_update and checks what they change. An
 * update can alter the panel state, queue a request in the context for the app, or return a task
 * whose Perform actions are background work. Most tests only count those actions, which shows that
 * a run was started without running it. The submitting flag, job list and retry plans belong to
 * the fixture and are reached through pointers in the context, so a test can set them between two
 * presses.
 */
#include <gtest/gtest.h>

#include "desktop/panel/options.h"
#include "tests/desktop/panel/panel_fixture.h"

namespace quorvanta::desktop::panel {
namespace {

using testing::A;
using testing::PanelTest;
using Named = ui::Key::Named;

// Adds a batch with one failed, one running and one finished job, plus helpers for pressing a
// control or a key.
class PanelControlsTest : public PanelTest {
 protected:
  PanelControlsTest() {
    jobs::JobGroup group;
    group.batch_id = 1;
    group.jobs.push_back(jobs::JobEntry{{}, core::JobFailed{core::error_new(core::ErrorKind::Io, "write",
                                                                           "/x/a.png", "bad")},
                                        11, std::nullopt, 1});
    group.jobs.push_back(jobs::JobEntry{{}, core::JobRunning{}, 12, std::nullopt, 0.5F});
    group.jobs.push_back(jobs::JobEntry{{}, core::JobSucceeded{}, 13, std::nullopt, 1});
    job_list.groups.push_back(group);
    // All three jobs get a plan, so a refused retry for 12 or 13 is due to the job's state and not
    // to a missing plan.
    retry_plans[11] = jobs::RetryPlan{};
    retry_plans[11].operation = core::find_operation("convert.png.jpg");
    retry_plans[12] = retry_plans[11];
    retry_plans[13] = retry_plans[11];
  }
  // Activates a control by its id. The inner message is what the control stands for; without one
  // an empty Shared is sent and the id alone has to decide what happens.
  PanelTask press(std::string id, std::optional<Message> inner = std::nullopt) {
    return update(msg::ControlActivated{std::move(id), inner ? Shared<Message>(*inner) : Shared<Message>()});
  }
  PanelTask key(Named named, std::uint32_t modifiers = 0) {
    return update(msg::KeyPressed{ui::Key::of(named), modifiers});
  }
};

TEST_F(PanelControlsTest, TheCustomControlTwiceClosesTheEntryAgain) {
  state.chosen = chosen_operation_new(*core::find_operation("convert.png.jpg"));
  // The part before "-custom" is the option's key, and it must belong to the chosen operation;
  // this is why "nothing-custom" below changes nothing.
  press("background-custom");
  EXPECT_TRUE(state.custom_options.contains("background"));
  EXPECT_EQ(state.focused_control, "background-custom");
  press("background-custom");
  EXPECT_TRUE(state.custom_options.empty());
  press("nothing-custom");  // no such option
  EXPECT_TRUE(state.custom_options.empty());
}

TEST_F(PanelControlsTest, ClearPrunesRetryPlansAndPassesItsMessageOn) {
  state.hidden_jobs = {13};
  // The panel first drops the plans of the finished jobs, 11 and 13, and forgets the hidden one,
  // then forwards the wrapped request to the app.
  press("clear", msg::AppRequest{request::ClearFinished{}});
  // Only the running job keeps its plan.
  EXPECT_EQ(retry_plans.size(), 1u);
  EXPECT_TRUE(retry_plans.contains(12));
  EXPECT_TRUE(state.hidden_jobs.empty());
  ASSERT_EQ(ctx.requests.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<request::ClearFinished>(ctx.requests[0]));
}

TEST_F(PanelControlsTest, RetryOnlyForAFailedJobWithAPlanAndNotWhileSubmitting) {
  EXPECT_TRUE(press("retry-JobId(12)").empty());  // running
  EXPECT_TRUE(press("retry-JobId(13)").empty());  // succeeded
  // Job 11 could be retried, so only the flag stands in the way. One submission runs at a time.
  submitting = true;
  EXPECT_TRUE(press("retry-JobId(11)").empty());
  submitting = false;
  // Starting the retry sets the flag. The work is counted but not run, so nothing clears it again
  // and the test does so by hand.
  EXPECT_EQ(press("retry-JobId(11)").count<A::Perform>(), 1u);
  EXPECT_TRUE(submitting);
  submitting = false;
  retry_plans.erase(11);
  EXPECT_TRUE(press("retry-JobId(11)").empty());
}

TEST_F(PanelControlsTest, RemoveOnlyForFinishedJobs) {
  state.expanded_notes = {13};
  // A running job stays: it is not hidden and no request goes out, which is why the single request
  // found below belongs to job 13.
  press("job-remove-JobId(12)");
  EXPECT_TRUE(state.hidden_jobs.empty());
  press("job-remove-JobId(13)");
  // Removing a finished job hides it at once, drops its plan and its expanded notes, and asks the
  // app to forget it.
  EXPECT_EQ(state.hidden_jobs, std::set<JobId>{13});
  EXPECT_FALSE(retry_plans.contains(13));
  EXPECT_TRUE(state.expanded_notes.empty());
  ASSERT_EQ(ctx.requests.size(), 1u);
  EXPECT_EQ(std::get<request::ForgetJob>(ctx.requests[0]).job, 13u);
  press("notes-JobId(13)");
  EXPECT_EQ(state.expanded_notes, std::set<JobId>{13});
}

TEST_F(PanelControlsTest, TabAndShiftTabWrapOverTheTargets) {
  EXPECT_TRUE(key(Named::Tab).empty());  // no targets: nothing
  // Targets come in Tab order, each with the message that activates it. A text field has none,
  // because it handles its own keys.
  ctx.focus_targets = [](const PanelState&) {
    return std::vector<FocusTarget>{{"settings", Message(msg::AppRequest{request::OpenSettings{}})},
                                    {"field-width", std::nullopt},
                                    {"run", Message(msg::Run{})}};
  };
  const PanelTask first = key(Named::Tab);
  EXPECT_EQ(state.focused_control, "settings");
  ASSERT_NE(first.find<A::FocusWidget>(), nullptr);
  // Controls without a text field share one widget, "panel-controls", and the panel tracks which
  // of them is focused. A text field gets the real focus under its own id.
  EXPECT_EQ(first.find<A::FocusWidget>()->widget_id, "panel-controls");
  EXPECT_EQ(key(Named::Tab).find<A::FocusWidget>()->widget_id, "field-width");
  key(Named::Tab);
  EXPECT_EQ(state.focused_control, "run");
  key(Named::Tab);
  EXPECT_EQ(state.focused_control, "settings");
  // Going back from the first target wraps to the last, as going on from the last wrapped to the
  // first.
  key(Named::Tab, ui::kShift);
  EXPECT_EQ(state.focused_control, "run");
  // If the focused control is no longer among the targets, Shift+Tab starts over from the end of
  // the list.
  state.focused_control = "gone";
  key(Named::Tab, ui::kShift);
  EXPECT_EQ(state.focused_control, "run");

  // Space activates the focused control through its message.
  state.focused_control = "settings";
  // Here Space arrives as the character " ", while other tests send it as a named key; both have
  // to activate the control.
  update(msg::KeyPressed{ui::Key::character(" "), 0});
  ASSERT_EQ(ctx.requests.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<request::OpenSettings>(ctx.requests[0]));
}

TEST_F(PanelControlsTest, EnterWithNothingOrATextFieldFocusedRuns) {
  // Running the drop's answers in place registers the file, so there is an input to submit when
  // the operation is chosen.
  run(drop(png("a.png")));
  update(msg::ChooseOperation{"convert.png.jpg"});
  ctx.focus_targets = [](const PanelState&) { return std::vector<FocusTarget>{{"field-quality", std::nullopt}}; };
  for (const std::optional<std::string>& focused : {std::optional<std::string>(), std::optional<std::string>("field-quality")}) {
    state.focused_control = focused;
    // The pass before left the flag set, and a set flag would keep Enter from starting anything.
    submitting = false;
    EXPECT_TRUE(key(Named::Space).empty());  // Space runs nothing
    EXPECT_EQ(key(Named::Enter).count<A::Perform>(), 1u);
    EXPECT_TRUE(submitting);
  }
}

TEST_F(PanelControlsTest, EnterOnTheChosenEntryRunsItAndKeepsItsOptions) {
  run(drop(png("a.png")));
  ctx.focus_targets = [](const PanelState&) {
    return std::vector<FocusTarget>{{"op-convert.png.jpg", Message(msg::ChooseOperation{"convert.png.jpg"})},
                                    {"op-convert.png.webp", Message(msg::ChooseOperation{"convert.png.webp"})}};
  };
  state.focused_control = "op-convert.png.jpg";
  EXPECT_TRUE(key(Named::Space).empty());  // Space chooses it
  ASSERT_TRUE(state.chosen);
  // 70 differs from the default of 90, so a form rebuilt from its defaults would show up in the
  // check after Enter.
  chosen_operation_set_value(*state.chosen, "quality", "70");
  // The focused entry is the chosen one already, so Enter runs it instead of sending its choose
  // message again.
  EXPECT_EQ(key(Named::Enter).count<A::Perform>(), 1u);
  EXPECT_TRUE(submitting);
  EXPECT_EQ(state.chosen->entries[0].text, "70");
  // On another entry Enter chooses that one, as Space does.
  submitting = false;
  state.focused_control = "op-convert.png.webp";
  EXPECT_EQ(key(Named::Enter).count<A::Perform>(), 0u);
  EXPECT_FALSE(submitting);
  EXPECT_EQ(state.chosen->operation->id, "convert.png.webp");
}

// A click on an entry hands the keys back to the panel, as Tab does, so
// that Enter then runs the chosen operation rather than choosing it again.
TEST_F(PanelControlsTest, AClickedEntryRunsOnEnter) {
  run(drop(png("a.png")));
  // The click does two things: it delivers the choose message and moves the focus to the entry,
  // with the keys going back to the panel's shared widget.
  const PanelTask clicked = press("op-convert.png.jpg", msg::ChooseOperation{"convert.png.jpg"});
  ASSERT_TRUE(state.chosen);
  EXPECT_EQ(state.focused_control, "op-convert.png.jpg");
  ASSERT_NE(clicked.find<A::FocusWidget>(), nullptr);
  EXPECT_EQ(clicked.find<A::FocusWidget>()->widget_id, "panel-controls");
  // The entry's message is wrapped in a ControlActivated here, unlike in the test before, and
  // Enter must still recognise it as the operation already chosen.
  ctx.focus_targets = [](const PanelState&) {
    return std::vector<FocusTarget>{{"op-convert.png.jpg", Message(msg::ControlActivated{
                                                               "op-convert.png.jpg",
                                                               Shared<Message>(Message(msg::ChooseOperation{"convert.png.jpg"}))})}};
  };
  EXPECT_EQ(key(Named::Enter).count<A::Perform>(), 1u);
  EXPECT_TRUE(submitting);
}

TEST_F(PanelControlsTest, ArrowsStepTheFocusedQualityWithinItsRange) {
  state.chosen = chosen_operation_new(*core::find_operation("convert.png.jpg"));
  state.focused_control = "field-quality";
  // A text that is not a number steps from the default: 90 + 1 = 91. At 100 a further step right
  // changes nothing, and a step left gives 99.
  chosen_operation_set_value(*state.chosen, "quality", "abc");
  key(Named::ArrowRight);
  EXPECT_EQ(state.chosen->entries[0].text, "91");
  chosen_operation_set_value(*state.chosen, "quality", "100");
  key(Named::ArrowRight);
  EXPECT_EQ(state.chosen->entries[0].text, "100");
  key(Named::ArrowLeft);
  EXPECT_EQ(state.chosen->entries[0].text, "99");
  // The arrows act on the focused option only, and a colour has no steps, so the quality keeps its
  // 99.
  state.focused_control = "field-background";
  key(Named::ArrowLeft);
  EXPECT_EQ(state.chosen->entries[0].text, "99");
}

}  // namespace
}  // namespace quorvanta::desktop::panel
