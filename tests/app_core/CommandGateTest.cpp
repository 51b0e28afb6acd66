#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/CommandGate.h"
#include "app/core/RequestOrder.h"

namespace vistrel::app {
namespace {

// Records what ran and what was refused, in order.
struct Journal {
    std::vector<std::string> events;

    TCommandGate::TEntry Entry(const std::string& name, std::function<void()> inside = {}) {
        return {[this, name, inside] {
                    events.push_back("run " + name);
                    if (inside) {
                        inside();
                    }
                    events.push_back("end " + name);
                },
                [this, name] {
                    events.push_back("refuse " + name);
                }};
    }
};

TEST(CommandGateTest, WaitsUntilOpenThenRunsInOrder) {
    TCommandGate gate;
    Journal journal;
    gate.Submit(journal.Entry("a"));
    gate.Submit(journal.Entry("b"));
    EXPECT_TRUE(journal.events.empty());
    gate.Open();
    gate.Submit(journal.Entry("c"));
    EXPECT_EQ(journal.events,
              (std::vector<std::string>{"run a", "end a", "run b", "end b", "run c", "end c"}));
}

TEST(CommandGateTest, CommandPostedDuringAnotherWaitsForItsEnd) {
    // A command's error box runs a nested event loop, which delivers the next request.
    TCommandGate gate;
    Journal journal;
    gate.Open();
    gate.Submit(journal.Entry("box", [&] {
        gate.Submit(journal.Entry("second"));
        gate.Submit(journal.Entry("third"));
    }));
    EXPECT_EQ(journal.events, (std::vector<std::string>{"run box", "end box", "run second",
                                                        "end second", "run third", "end third"}));
}

TEST(CommandGateTest, RefusingAnswersWaitingAndLaterCommands) {
    TCommandGate gate;
    Journal journal;
    gate.Submit(journal.Entry("a"));
    gate.Submit(journal.Entry("b"));
    gate.Refuse();
    gate.Submit(journal.Entry("c"));
    gate.Open();
    EXPECT_FALSE(gate.IsOpen());
    EXPECT_EQ(journal.events, (std::vector<std::string>{"refuse a", "refuse b", "refuse c"}));
}

TEST(CommandGateTest, RefusingInsideACommandRefusesTheRest) {
    // The program ends while a command shows its box.
    TCommandGate gate;
    Journal journal;
    gate.Open();
    gate.Submit(journal.Entry("box", [&] {
        gate.Submit(journal.Entry("waiting"));
        gate.Refuse();
    }));
    EXPECT_EQ(journal.events, (std::vector<std::string>{"run box", "refuse waiting", "end box"}));
}

TEST(CommandGateTest, EntryThatThrowsDoesNotCloseTheGate) {
    TCommandGate gate;
    Journal journal;
    gate.Open();
    EXPECT_THROW(gate.Submit({[] {
                                  throw std::runtime_error("faulty");
                              },
                              [] {}}),
                 std::runtime_error);
    gate.Submit(journal.Entry("next"));
    EXPECT_EQ(journal.events, (std::vector<std::string>{"run next", "end next"}));
}

TEST(RequestOrderTest, ContinuationsRunInRequestOrder) {
    struct Case {
        std::string name;
        std::vector<int> finishOrder;
        std::vector<bool> sent;  // by ticket
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {"in order", {0, 1, 2}, {true, true, true}, {0, 1, 2}},
        {"reversed", {2, 1, 0}, {true, true, true}, {0, 1, 2}},
        {"middle first", {1, 0, 2}, {true, true, true}, {0, 1, 2}},
        {"unsent one releases the line", {2, 0, 1}, {true, false, true}, {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRequestOrder order;
        std::vector<TRequestOrder::TTicket> tickets;
        for (std::size_t i = 0; i < c.sent.size(); ++i) {
            tickets.push_back(order.Enter());
        }
        std::vector<int> ran;
        for (const int i : c.finishOrder) {
            std::function<void()> next;
            if (c.sent[static_cast<std::size_t>(i)]) {
                next = [&ran, i] {
                    ran.push_back(i);
                };
            }
            order.Finish(tickets[static_cast<std::size_t>(i)], next);
        }
        EXPECT_EQ(ran, c.expected);
    }
}

// A client that never reads its answer holds the later notices back for kMaxWait, not for good.
TEST(RequestOrderTest, StalledSendHoldsLaterOnesBackForABoundedTime) {
    TRequestOrder::TClock::time_point now{};
    TRequestOrder order([&now] {
        return now;
    });
    std::vector<int> ran;
    const auto stalled = order.Enter();
    now += TRequestOrder::kMaxWait / 2;
    const auto second = order.Enter();
    order.Finish(second, [&] {
        ran.push_back(2);
    });
    EXPECT_TRUE(ran.empty());
    ASSERT_EQ(order.NextExpiry(), TRequestOrder::TClock::time_point{} + TRequestOrder::kMaxWait);

    now = *order.NextExpiry() - std::chrono::milliseconds(1);
    order.Expire();
    EXPECT_TRUE(ran.empty());
    now += std::chrono::milliseconds(1);
    order.Expire();
    EXPECT_EQ(ran, (std::vector<int>{2}));
    EXPECT_EQ(order.NextExpiry(), std::nullopt);

    // Later requests no longer wait for it, and its own notice still comes once it is sent.
    const auto third = order.Enter();
    order.Finish(third, [&] {
        ran.push_back(3);
    });
    order.Finish(stalled, [&] {
        ran.push_back(1);
    });
    order.Finish(stalled, [&] {
        ran.push_back(-1);
    });
    EXPECT_EQ(ran, (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(order.NextExpiry(), std::nullopt);
}

// Many clients that never read leave nothing behind that waits or grows.
TEST(RequestOrderTest, GivenUpSendsAreForgottenOnceTheyFinish) {
    TRequestOrder::TClock::time_point now{};
    TRequestOrder order([&now] {
        return now;
    });
    std::vector<TRequestOrder::TTicket> stalled;
    int notices = 0;
    for (int round = 0; round < 1000; ++round) {
        stalled.push_back(order.Enter());
        const auto prompt = order.Enter();
        order.Finish(prompt, [&] {
            ++notices;
        });
        now += TRequestOrder::kMaxWait;
        order.Expire();
    }
    EXPECT_EQ(notices, 1000);
    EXPECT_EQ(order.NextExpiry(), std::nullopt);
    EXPECT_EQ(order.Unfinished(), 1000u);
    for (const auto ticket : stalled) {
        order.Finish(ticket, {});
    }
    EXPECT_EQ(order.Unfinished(), 0u);
    const auto last = order.Enter();
    order.Finish(last, [&] {
        ++notices;
    });
    EXPECT_EQ(notices, 1001);
}

TEST(RequestOrderTest, ContinuationThatFinishesALaterRequestKeepsTheOrder) {
    // A notice may run an event loop that delivers the next send report.
    TRequestOrder order;
    const auto first = order.Enter();
    const auto second = order.Enter();
    const auto third = order.Enter();
    std::vector<int> ran;
    order.Finish(third, [&] {
        ran.push_back(3);
    });
    order.Finish(first, [&] {
        ran.push_back(1);
        order.Finish(second, [&] {
            ran.push_back(2);
        });
        ran.push_back(11);
    });
    EXPECT_EQ(ran, (std::vector<int>{1, 11, 2, 3}));
}

}  // namespace
}  // namespace vistrel::app
