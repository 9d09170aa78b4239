// Connections: a subscription is a connection held by its owner, ended by its owner's disable and
// destroy steps and at the latest with the owner, so that no handler of a destroyed owner runs.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/Event.h"

namespace {

using corre_test::EngineTest;
using corre_test::Journal;
using corre_test::Lines;
using engine::Connection;
using engine::Event;

// An owner without a lifetime of its own (a panel, a scene's helper): only its connection keeps
// its handler from outliving it.
struct Panel {
    Panel(Journal& j, std::string n, Event<int>& event) : journal(j), name(std::move(n)) {
        connection = event.subscribe(this, &Panel::onValue);
    }
    void onValue(int v) { journal.add(name + ":" + std::to_string(v)); }
    Journal& journal;
    std::string name;
    Connection connection;
};

TEST(Connections, EndWithTheirOwnerAndOnDisconnectOrReset) {
    Journal journal;
    Event<int> event;
    auto a = std::make_unique<Panel>(journal, "a", event);
    auto b = std::make_unique<Panel>(journal, "b", event);
    auto c = std::make_unique<Panel>(journal, "c", event);
    EXPECT_TRUE(a->connection.connected());
    event.raise(1);
    a.reset();                   // the owner goes
    b->connection.disconnect();  // the owner ends it
    b->connection.disconnect();  // once is enough
    event.raise(2);
    EXPECT_FALSE(b->connection.connected());
    c->connection = Connection();  // replaced by an empty one
    event.raise(3);
    EXPECT_EQ(journal.take(), (Lines{"a:1", "b:1", "c:1", "c:2"}));
    EXPECT_EQ(event.subscriberCount(), 0u);
}

TEST(Connections, MovingHandsTheSubscriptionOverAndAssigningEndsTheOldOne) {
    Journal journal;
    Event<int> event;
    int tagA = 0, tagB = 0;
    Connection first = event.subscribe(&tagA, [&](int v) { journal.add("A" + std::to_string(v)); });
    Connection moved = std::move(first);
    EXPECT_FALSE(first.connected());  // the moved-from one is empty
    EXPECT_TRUE(moved.connected());
    event.raise(1);
    moved = event.subscribe(&tagB, [&](int v) { journal.add("B" + std::to_string(v)); });
    event.raise(2);
    EXPECT_EQ(journal.take(), (Lines{"A1", "B2"}));
    EXPECT_EQ(event.subscriberCount(), 1u);
}

TEST(Connections, AConnectionOutlivingItsEventEndsQuietly) {
    Journal journal;
    Connection kept;
    {
        Event<int> event;
        int tag = 0;
        kept = event.subscribe(&tag, [&](int v) { journal.add(std::to_string(v)); });
        event.raise(1);
    }
    EXPECT_FALSE(kept.connected());
    kept.disconnect();
    EXPECT_EQ(journal.take(), (Lines{"1"}));
}

// A handler that ends the owner of a later handler of the same raise: the later one is not called,
// although the raise had taken its snapshot before. (A subscription removed by key during a raise is
// still called by it: Events.ChangesDuringARaiseApplyToTheNextRaise.)
TEST(Connections, AnOwnerDestroyedDuringARaiseIsNotCalledByIt) {
    Journal journal;
    Event<int> event;
    std::optional<Panel> victim;
    int tag = 0;
    Connection killer = event.subscribe(&tag, [&](int v) {
        journal.add("killer:" + std::to_string(v));
        victim.reset();
    });
    victim.emplace(journal, "victim", event);
    auto after = std::make_unique<Panel>(journal, "after", event);
    event.raise(1);
    event.raise(2);
    EXPECT_EQ(journal.take(), (Lines{"killer:1", "after:1", "killer:2", "after:2"}));
}

TEST(Connections, AHandlerMayEndItsOwnConnection) {
    Journal journal;
    Event<int> event;
    Connection self;
    int tag = 0;
    self = event.subscribe(&tag, [&](int v) {
        journal.add(std::to_string(v));
        self.disconnect();
    });
    event.raise(1);
    event.raise(2);
    EXPECT_EQ(journal.take(), (Lines{"1"}));
}

TEST(Connections, AReleasedConnectionLeavesTheSubscriptionToItsKey) {
    Journal journal;
    Event<int> event;
    Panel keyed(journal, "keyed", event);
    keyed.connection.release();
    keyed.connection.disconnect();  // released: no longer this connection's to end
    event.raise(1);
    event.unsubscribe(&keyed, &Panel::onValue);
    event.raise(2);
    EXPECT_EQ(journal.take(), (Lines{"keyed:1"}));
}

// A component holding connections as members: ended at its disable step (and not made again when
// enabled, since it subscribes at its first frame, which comes once), and with the component.
class Listener : public engine::Component {
    CORRE_COMPONENT(Listener)
  public:
    Listener(Journal& journal, Event<int>& untilDisabled, Event<int>& untilDestroyed)
        : journal_(journal), untilDisabled_(untilDisabled), untilDestroyed_(untilDestroyed) {}
    void onFirstFrame() override {
        journal_.add("subscribe");
        disabledConnection_ = untilDisabled_.subscribe(this, &Listener::onValue);
        destroyedConnection_ = untilDestroyed_.subscribe(this, &Listener::onOther);
    }
    void onDisable() override { disabledConnection_.disconnect(); }
    void onValue(int v) { journal_.add("value " + std::to_string(v)); }
    void onOther(int v) { journal_.add("other " + std::to_string(v)); }

  private:
    Journal& journal_;
    Event<int>& untilDisabled_;
    Event<int>& untilDestroyed_;
    Connection disabledConnection_;
    Connection destroyedConnection_;
};

class ConnectionsOnComponents : public EngineTest {
  protected:
    // Events that outlive the engine's components, as the game-wide ones do.
    Event<int> untilDisabled, untilDestroyed;
    engine::Ref<Listener> listener;
    void SetUp() override {
        startWith([&](engine::Scene& s) {
            listener = &s.create("L").addComponent<Listener>(journal, untilDisabled, untilDestroyed);
        });
    }
    void raiseBoth(int v) {
        untilDisabled.raise(v);
        untilDestroyed.raise(v);
    }
};

TEST_F(ConnectionsOnComponents, SubscribeAtTheFirstFrameAndEndAtDisable) {
    raiseBoth(0);  // before its first frame: not subscribed yet
    frames(1);
    raiseBoth(1);
    listener->setEnabled(false);
    raiseBoth(2);
    listener->setEnabled(true);
    frames(1);
    raiseBoth(3);
    EXPECT_EQ(journal.take(), (Lines{"subscribe", "value 1", "other 1", "other 2", "other 3"}));
    EXPECT_EQ(untilDisabled.subscriberCount(), 0u);
    EXPECT_EQ(untilDestroyed.subscriberCount(), 1u);
}

TEST_F(ConnectionsOnComponents, EndWithTheComponentSoNoneOutlivesIt) {
    frames(1);
    eng.destroy(*listener);
    raiseBoth(1);  // destruction takes effect at the end of the frame
    frames(1);
    ASSERT_TRUE(listener.gone());
    raiseBoth(2);
    EXPECT_EQ(journal.take(), (Lines{"subscribe", "value 1", "other 1"}));
    EXPECT_EQ(untilDisabled.subscriberCount(), 0u);
    EXPECT_EQ(untilDestroyed.subscriberCount(), 0u);
}

}  // namespace
