/*
 * Plays an XDND source against the observer's proxy window and checks three outputs: the messages
 * the source gets back, the gesture events in the log, and the drops queued for the wheel. The
 * fixture publishes a layout snapshot first, since a drop is accepted only while one exists. A
 * test then attaches, enters, optionally sends a position, and drops. Parameters repeat the tests
 * for both requestor rules.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "platform/x11/observer_transport.h"
#include "platform/x11/wheel_handoff.h"
#include "tests/platform/x11/gesture_fixture.h"

namespace quorvanta::platform::test {
namespace {

using Answer = SourceOptions::Answer;
using Requestors = SourceOptions::Requestors;
using Data = std::array<std::uint32_t, 5>;

// Every drag runs against a source that answers any requestor and against
// one that answers only the drop target's windows, as Qt's does.
template <class Param>
class XdndProxyBase : public GestureFixture, public ::testing::WithParamInterface<Param> {
 protected:
  // The call to take_wheel_drops empties the queue, so a later count of 1 belongs to this test
  // alone. The pointer at (250, 300) lies inside the 436 × 520 snapshot and is the position the
  // drop must report; the words {7, 9} must come back in DraggedFiles.
  void SetUp() override {
    GestureFixture::SetUp();
    publish_wheel_layout_snapshot(WheelLayoutSnapshot{0, 0, 436, 520, 1.0, {7, 9}});
    take_wheel_drops();
    client->move_pointer(250, 300);
  }

  virtual Requestors requestors() const = 0;

  // Overwrites whatever requestors value the options carry, so the rule under test comes from the
  // parameter alone.
  std::unique_ptr<XdndSource> source(SourceOptions options) {
    options.requestors = requestors();
    return std::make_unique<XdndSource>(xvfb->display(), std::move(options));
  }
};

class XdndProxyTest : public XdndProxyBase<Requestors> {
 protected:
  Requestors requestors() const override { return GetParam(); }
};

// Becomes part of the test name, where GoogleTest allows only letters, digits and underscores.
std::string rule_name(Requestors rule) {
  return rule == Requestors::Any ? "any_requestor" : "target_only";
}

INSTANTIATE_TEST_SUITE_P(Sources, XdndProxyTest,
                         ::testing::Values(Requestors::Any, Requestors::TargetOnly),
                         [](const auto& info) { return rule_name(info.param); });

std::vector<std::string> native(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.native());
  return out;
}

TEST_P(XdndProxyTest, DropDeliversTheDecodedPaths) {
  attach();
  auto s = source({.data = "file:///tmp/a%20b\r\n"});
  s->enter(wheel);
  // The files are fetched on enter: the event arrives before any position message has been sent.
  auto dragged = log.wait_for_event<gesture::DraggedFiles>();
  ASSERT_TRUE(dragged);
  const auto& files = std::get<gesture::DraggedFiles>(dragged->event);
  EXPECT_EQ(native(files.paths), std::vector<std::string>{"/tmp/a b"});
  EXPECT_EQ(files.words, (std::vector<std::uint64_t>{7, 9}));

  s->position();
  auto status = s->wait_message("XdndStatus");
  ASSERT_TRUE(status);
  // Flags 3 is bit 0, the drop would be accepted, plus bit 1, keep sending positions inside the
  // rectangle. The two zeros are an empty rectangle.
  EXPECT_EQ(*status, (Data{wheel, 3, 0, 0, s->atom("XdndActionCopy")}));

  s->drop();
  auto dropped = log.wait_for_event<gesture::Dropped>();
  ASSERT_TRUE(dropped);
  const auto& drop = std::get<gesture::Dropped>(dropped->event);
  EXPECT_EQ(native(drop.paths), std::vector<std::string>{"/tmp/a b"});
  EXPECT_TRUE(drop.info.has_position);
  EXPECT_EQ(drop.info.x, 250);
  EXPECT_EQ(drop.info.y, 300);
  auto finished = s->wait_message("XdndFinished");
  ASSERT_TRUE(finished);
  // Bit 0 of the second word says the drop was accepted, and the action performed follows it.
  EXPECT_EQ(*finished, (Data{wheel, 1, s->atom("XdndActionCopy"), 0, 0}));
  EXPECT_EQ(take_wheel_drops().size(), 1u);
  EXPECT_EQ(s->foreign_requests(), 0);
}

TEST_P(XdndProxyTest, IncrementalTransferAssemblesChunks) {
  attach();
  std::string list;
  std::vector<std::string> expected;
  for (int i = 0; i < 300; ++i) {
    list += "file:///tmp/file-" + std::to_string(i) + "\n";
    expected.push_back("/tmp/file-" + std::to_string(i));
  }
  // The list is 6190 bytes, so chunks of 512 bytes take 13 pieces and cut through the middle of
  // URIs. Parsing a chunk by itself, or joining chunks in the wrong order, would break the
  // expected paths.
  auto s = source({.answer = Answer::Incremental, .data = list, .chunk = 512});
  s->enter(wheel);
  auto dragged = log.wait_for_event<gesture::DraggedFiles>();
  ASSERT_TRUE(dragged);
  EXPECT_EQ(native(std::get<gesture::DraggedFiles>(dragged->event).paths), expected);
  s->drop();
  auto dropped = log.wait_for_event<gesture::Dropped>();
  ASSERT_TRUE(dropped);
  EXPECT_EQ(native(std::get<gesture::Dropped>(dropped->event).paths), expected);
  auto finished = s->wait_message("XdndFinished");
  ASSERT_TRUE(finished);
  EXPECT_EQ((*finished)[1], 1u);
}

struct RefusedCase {
  const char* name;
  SourceOptions options;
};

class RefusedDropTest : public XdndProxyBase<std::tuple<RefusedCase, Requestors>> {
 protected:
  // The requestor rule is the second half of the tuple here, which is why the base class leaves
  // requestors() to its subclasses.
  Requestors requestors() const override { return std::get<1>(GetParam()); }
};

// Every drop the wheel cannot take is answered "not accepted" and reaches
// nobody.
TEST_P(RefusedDropTest, AnswersNotAccepted) {
  attach();
  auto s = source(std::get<0>(GetParam()).options);
  s->enter(wheel);
  s->position();
  ASSERT_TRUE(s->wait_message("XdndStatus"));
  s->drop();
  auto finished = s->wait_message("XdndFinished", advancing(500));
  ASSERT_TRUE(finished);
  // With the accepted bit clear the action must be zero as well, so everything after the window is
  // zero.
  EXPECT_EQ(*finished, (Data{wheel, 0, 0, 0, 0}));
  // Absence can be checked only once the observer has caught up; counting earlier could pass just
  // because an event was still on its way.
  sync_observer();
  EXPECT_EQ(log.count_pending<gesture::Dropped>(), 0);
  EXPECT_EQ(log.count_pending<gesture::DraggedFiles>(), 0);
  EXPECT_TRUE(take_wheel_drops().empty());
}

// Each line is short, so 4097 of them go over the path count while staying far below the byte
// limit.
std::string many_paths(int n) {
  std::string list;
  for (int i = 0; i < n; ++i) list += "file:///x\n";
  return list;
}

// Nine cases times two rules give 18 tests. oversized_list is 8 + 1048570 = 1048578 bytes long.
// oversized_incr announces 1048577 bytes but holds a single one, so its refusal has to come from
// the announced size.
INSTANTIATE_TEST_SUITE_P(
    Sources, RefusedDropTest,
    ::testing::Combine(::testing::Values(
        RefusedCase{"remote_host", {.data = "file://server/share/x\n"}},
        RefusedCase{"malformed_escape", {.data = "file:///tmp/a%2\n"}},
        RefusedCase{"not_a_file", {.data = "https://example.org/a\n"}},
        RefusedCase{"too_many_paths", {.data = many_paths(4097)}},
        RefusedCase{"oversized_list", {.data = "file:///" + std::string(1048570, 'a')}},
        RefusedCase{"oversized_incr",
                    {.answer = Answer::Announce, .data = "x", .announced = 1048577}},
        RefusedCase{"owner_refuses", {.answer = Answer::Refuse, .data = "file:///tmp/a\n"}},
        RefusedCase{"stalled_owner", {.answer = Answer::Silent, .data = "file:///tmp/a\n"}},
        RefusedCase{"plain_text_only", {.types = {"text/plain"}, .data = "file:///tmp/a\n"}}),
        ::testing::Values(Requestors::Any, Requestors::TargetOnly)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + rule_name(std::get<1>(info.param));
    });

TEST_P(XdndProxyTest, PlainTextSourceGetsAStatusWithoutAction) {
  attach();
  auto s = source({.types = {"text/plain"}, .data = "hello"});
  s->enter(wheel);
  s->position();
  auto status = s->wait_message("XdndStatus");
  ASSERT_TRUE(status);
  // Flags 2 leaves the accept bit clear but still asks for positions. No selection request may
  // follow, as the source offers no type the wheel reads.
  EXPECT_EQ(*status, (Data{wheel, 2, 0, 0, 0}));
  EXPECT_EQ(s->selection_requests(), 0);
}

// An XdndEnter message has room for three types. text/uri-list is the fourth here, so it is found
// only by reading the source's XdndTypeList property.
TEST_P(XdndProxyTest, TypeListBeyondThreeTypesIsRead) {
  attach();
  auto s = source({.types = {"text/plain", "UTF8_STRING", "STRING", "text/uri-list"},
                   .type_list = true,
                   .data = "file:///tmp/x\n"});
  s->enter(wheel);
  auto dragged = log.wait_for_event<gesture::DraggedFiles>();
  ASSERT_TRUE(dragged);
  EXPECT_EQ(native(std::get<gesture::DraggedFiles>(dragged->event).paths),
            std::vector<std::string>{"/tmp/x"});
}

// The accepted bit and the action in XdndFinished came with version 5 of the protocol. A version 4
// source gets zeros there even though the drop was taken, so the Dropped event is the proof of
// success.
TEST_P(XdndProxyTest, VersionFourDropIsAcceptedWithoutTheAcceptBit) {
  attach();
  auto s = source({.version = 4, .data = "file:///tmp/x\n"});
  s->enter(wheel);
  ASSERT_TRUE(log.wait_for_event<gesture::DraggedFiles>());
  s->drop();
  ASSERT_TRUE(log.wait_for_event<gesture::Dropped>());
  auto finished = s->wait_message("XdndFinished");
  ASSERT_TRUE(finished);
  EXPECT_EQ(*finished, (Data{wheel, 0, 0, 0, 0}));
}

// Version 2 is below what the proxy handles: it must not even request the selection, and the whole
// enter, position, drop sequence leaves no event.
TEST_P(XdndProxyTest, VersionTwoSourceIsIgnored) {
  attach();
  auto s = source({.version = 2, .data = "file:///tmp/x\n"});
  s->enter(wheel);
  s->position();
  s->drop();
  sync_observer();
  EXPECT_EQ(s->selection_requests(), 0);
  EXPECT_EQ(log.count_pending<gesture::DraggedFiles>(), 0);
  EXPECT_EQ(log.count_pending<gesture::Dropped>(), 0);
}

// Without a snapshot the dragged files are still reported, with no words, but there is no layout
// to place the drop on and so it is refused.
TEST_P(XdndProxyTest, DropWithoutWheelSnapshotIsNotAccepted) {
  publish_wheel_layout_snapshot(std::nullopt);
  attach();
  auto s = source({.data = "file:///tmp/x\n"});
  s->enter(wheel);
  auto dragged = log.wait_for_event<gesture::DraggedFiles>();
  ASSERT_TRUE(dragged);
  EXPECT_TRUE(std::get<gesture::DraggedFiles>(dragged->event).words.empty());
  s->drop();
  auto finished = s->wait_message("XdndFinished");
  ASSERT_TRUE(finished);
  EXPECT_EQ(*finished, (Data{wheel, 0, 0, 0, 0}));
}

// Messages sent to the proxy that are not part of the drag must be passed on with type, window and
// data unchanged, or the wheel's window would lose them.
TEST_P(XdndProxyTest, OtherClientMessagesReachTheWheel) {
  attach();
  auto s = source({.data = "file:///tmp/x\n"});
  s->enter(wheel);  // learns the proxy
  ASSERT_TRUE(log.wait_for_event<gesture::DraggedFiles>());
  const xcb_atom_t ping = s->atom("_QUORVANTA_TEST_PING");
  s->send_raw(ping, 32, {1, 2, 3, 4, 5});
  bool forwarded = false;
  for (int i = 0; i < 100 && !forwarded; ++i) {
    auto event = client->next_event(std::chrono::milliseconds(50));
    // The mask removes the bit X sets on events made by SendEvent; a forwarded message carries it
    // and would otherwise not compare equal.
    if (!event || (event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) continue;
    const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(*event);
    forwarded = message.type == ping && message.window == wheel && message.data.data32[0] == 1 &&
                message.data.data32[4] == 5;
  }
  EXPECT_TRUE(forwarded);
}

}  // namespace
}  // namespace quorvanta::platform::test
