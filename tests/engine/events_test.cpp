// Typed multicast events: subscription bookkeeping, snapshot semantics during a raise, and
// handlers of destroyed components.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "engine/Event.h"

namespace {

using corre_test::EngineTest;
using corre_test::Journal;
using corre_test::Lines;
using engine::Event;

// A plain listener without a lifetime: the event cannot know when it goes, so it must unsubscribe.
struct Listener {
    Journal* journal;
    std::string name;
    void onValue(int v) { journal->add(name + ":" + std::to_string(v)); }
    void onOther(int v) { journal->add(name + " other:" + std::to_string(v)); }
};

TEST(Events, SubscriptionsAreCountedOneByOne) {
    Journal journal;
    Event<int> event;
    Listener a{&journal, "a"}, b{&journal, "b"};

    event.raise(1);                             // nobody listens
    event.unsubscribe(&a, &Listener::onValue);  // never subscribed
    EXPECT_EQ(event.subscriberCount(), 0u);

    event.subscribe(&a, &Listener::onValue).release();
    event.subscribe(&b, &Listener::onValue).release();
    event.subscribe(&a, &Listener::onValue).release();
    event.raise(2);
    EXPECT_EQ(journal.take(), (Lines{"a:2", "b:2", "a:2"}));

    event.unsubscribe(&a, &Listener::onOther);  // same target, other method: not subscribed
    event.unsubscribe(&b, &Listener::onValue);
    event.unsubscribe(&a, &Listener::onValue);  // one of the two goes
    event.raise(3);
    EXPECT_EQ(journal.take(), (Lines{"a:3"}));

    event.unsubscribe(&a, &Listener::onValue);
    event.unsubscribe(&a, &Listener::onValue);
    event.raise(4);
    EXPECT_TRUE(journal.take().empty());
}

TEST(Events, TaggedFunctionsUnsubscribeByTag) {
    Journal journal;
    Event<> event;
    int tagA = 0, tagB = 0;
    event.subscribe(&tagA, [&] { journal.add("A"); }).release();
    event.subscribe(&tagB, [&] { journal.add("B"); }).release();
    event.unsubscribe(&tagA);
    event.raise();
    EXPECT_EQ(journal.take(), (Lines{"B"}));
}

// A raise calls the subscribers of the moment it began.
TEST(Events, ChangesDuringARaiseApplyToTheNextRaise) {
    Journal journal;
    Event<int> event;
    Listener late{&journal, "late"}, victim{&journal, "victim"};
    int tag = 0;
    event
        .subscribe(&tag,
                   [&](int v) {
                       journal.add("first:" + std::to_string(v));
                       if (v == 1) {
                           event.subscribe(&late, &Listener::onValue).release();
                           event.unsubscribe(&victim, &Listener::onValue);
                       }
                   })
        .release();
    event.subscribe(&victim, &Listener::onValue).release();
    event.raise(1);
    EXPECT_EQ(journal.take(), (Lines{"first:1", "victim:1"}));
    event.raise(2);
    EXPECT_EQ(journal.take(), (Lines{"first:2", "late:2"}));
}

TEST(Events, ARaiseInsideAHandlerIsServedAtOnce) {
    Journal journal;
    Event<int> event;
    int tag = 0;
    event
        .subscribe(&tag,
                   [&](int v) {
                       journal.add(std::to_string(v));
                       if (v < 3) event.raise(v + 1);
                   })
        .release();
    event.raise(1);
    EXPECT_EQ(journal.take(), (Lines{"1", "2", "3"}));
}

class Subscriber : public engine::Component {
    CORRE_COMPONENT(Subscriber)
  public:
    Subscriber(Journal& journal, Event<int>& event) : journal_(journal), event_(event) {}
    void onCreate() override {
        event_.subscribe(this, &Subscriber::onValue).release();
    }  // never unsubscribes
    void onValue(int v) { journal_.add("got " + std::to_string(v)); }

  private:
    Journal& journal_;
    Event<int>& event_;
};

using EventsOnComponents = EngineTest;

TEST_F(EventsOnComponents, ADestroyedComponentsHandlerIsNeverCalled) {
    Event<int> event;  // outlives the engine's components, as game-wide events do
    engine::Ref<Subscriber> part;
    startWith([&](engine::Scene& s) { part = &s.create("S").addComponent<Subscriber>(journal, event); });
    event.raise(1);
    eng.destroy(*part);
    event.raise(2);  // destruction takes effect at the end of the frame: still called
    frames(1);
    ASSERT_TRUE(part.gone());
    event.raise(3);
    EXPECT_EQ(journal.take(), (Lines{"got 1", "got 2"}));
    EXPECT_EQ(event.subscriberCount(), 1u);  // still listed, but guarded
}

}  // namespace
