// Scene loads (at once, at the end of the frame, in the background), objects kept across loads,
// the singleton pattern, and templates.
#include <gtest/gtest.h>

#include <algorithm>

#include "EngineTestSupport.h"

namespace {

using corre_test::EngineTest;
using corre_test::Journal;
using corre_test::Lines;
using corre_test::Recorder;
using engine::Ref;
using engine::Scene;
using engine::SceneObject;
using engine::Sequence;

class Scenes : public EngineTest {
  protected:
    // Scene 0 holds "A", scene 1 holds "B"; each object has a recorder of its name.
    void SetUp() override {
        // Registering stores the setup under index 1; it adds nothing to the running scene until
        // that index is loaded.
        eng.registerScene(1, "second", [this](Scene& s) { addRecorded(s, "B"); });
        startWith([this](Scene& s) { addRecorded(s, "A"); });
        // Drops the entries of the first load. No frame has run yet, so "A.first" is still to come
        // in the tests.
        journal.take();
    }
};

TEST_F(Scenes, LoadSceneReplacesTheSceneAtTheEndOfTheFrame) {
    Ref<SceneObject> a = eng.findObject("A");
    eng.findObject("A")->getComponent<Recorder>()->actions["frame"] = [](Recorder& self) {
        self.engine().loadScene(1);
        // The request leaves the current scene in place, so the rest of this hook still runs in
        // scene 0.
        EXPECT_EQ(self.engine().currentSceneIndex(), 0);
        self.journal().add("asked");
    };
    eng.frame(0.02);
    // The old scene is cleared before the new one is built. B is created and enabled in this
    // frame, but its first-frame hook waits for the next.
    EXPECT_EQ(journal.take(), (Lines{"A.first", "asked", "A.disable", "A.destroy", "B.create", "B.enable"}));
    EXPECT_EQ(eng.currentSceneIndex(), 1);
    EXPECT_EQ(eng.currentScene()->name(), "second");
    EXPECT_TRUE(a.gone());
    eng.frame(0.02);
    EXPECT_EQ(journal.take(), (Lines{"B.first"}));
}

TEST_F(Scenes, LoadingAnUnknownSceneIsAnErrorAndChangesNothing) {
    eng.loadScene(7);
    EXPECT_EQ(eng.loadSceneInBackground(7), nullptr);
    frames(2);
    EXPECT_EQ(eng.currentSceneIndex(), 0);
    // One error for each of the two calls; the background call also returns null, so callers have
    // to test its result.
    EXPECT_EQ(errors().size(), 2u);
}

TEST_F(Scenes, BackgroundLoadWaitsForActivation) {
    auto load = eng.loadSceneInBackground(1);
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->sceneIndex(), 1);
    EXPECT_FLOAT_EQ(load->progress(), 0);
    // Progress goes from 0 to 0.9 in the first frame and stays there, with scene 0 still running,
    // for as long as activation is not allowed.
    for (int i = 0; i < 3; ++i) {
        eng.frame(0.02);
        EXPECT_FLOAT_EQ(load->progress(), 0.9f);
        EXPECT_FALSE(load->isDone());
        EXPECT_EQ(eng.currentSceneIndex(), 0);
    }
    // Setting the flag switches nothing by itself; the swap happens in the next frame, with the
    // same order of hooks as a direct load.
    load->allowActivation = true;
    journal.take();
    eng.frame(0.02);
    EXPECT_TRUE(load->isDone());
    EXPECT_FLOAT_EQ(load->progress(), 1);
    EXPECT_EQ(eng.currentSceneIndex(), 1);
    EXPECT_EQ(journal.take(), (Lines{"A.disable", "A.destroy", "B.create", "B.enable"}));
}

// Writes its first line when started and one more at each resume, so a gap or a restart in the
// numbers would show that a load disturbed it.
Sequence countFrames(Journal* journal) {
    for (int n = 0;; ++n) {
        journal->add("count " + std::to_string(n));
        co_await engine::nextFrame();
    }
}

TEST_F(Scenes, KeptObjectsSurviveLoadsAndTheirSequencesGoOn) {
    SceneObject& kept = eng.createObject("K");
    Recorder& keeper = kept.addComponent<Recorder>(journal, "K");
    addRecorded(*eng.currentScene(), "child", &kept);
    eng.keepAcrossScenes(*kept.children()[0]);  // keeping a child keeps its root
    EXPECT_TRUE(kept.persistent());
    keeper.startSequence(countFrames(&trace));
    journal.take();

    eng.loadScene(1);
    eng.frame(0.02);
    eng.loadScene(0);
    eng.frame(0.02);
    // K and its child appear just once, for their first frame: neither load disables, destroys or
    // recreates them. A is built anew on the return to scene 0, and its first-frame hook has not
    // run yet.
    EXPECT_EQ(journal.take(),
              (Lines{"A.first", "K.first", "child.first", "A.disable", "A.destroy", "B.create", "B.enable",
                     "B.first", "B.disable", "B.destroy", "A.create", "A.enable"}));
    // "count 0" comes from the start itself, the other two from the two frames.
    EXPECT_EQ(trace.take(), (Lines{"count 0", "count 1", "count 2"}));
    EXPECT_EQ(eng.findObject("K"), &kept);
    EXPECT_EQ(eng.findObject("K/child"), kept.children()[0]);
    // K, its child and the new A.
    ASSERT_EQ(eng.objects().size(), 3u);
}

// The singleton pattern: the first one is kept across loads; a later copy destroys itself at once.
class Singleton : public engine::Component {
    CORRE_COMPONENT(Singleton)
  public:
    // Being static, this reference outlives the engine of a single test, so a test has to reset it
    // before its first load.
    static inline Ref<Singleton> instance;
    explicit Singleton(Journal& journal) : journal_(journal) {}
    void onCreate() override {
        if (instance && instance.get() != this) {
            journal_.add("copy leaves");
            // The return keeps the copy from taking over the instance or being kept across scenes.
            // The original stays registered, so the next copy finds it too.
            engine().destroy(object());
            return;
        }
        instance = this;
        engine().keepAcrossScenes(object());
    }
    void onFirstFrame() override { journal_.add("first frame"); }
    void onDestroy() override { journal_.add("destroyed"); }

  private:
    Journal& journal_;
};

TEST_F(Scenes, ASingletonStaysOneAcrossReloadsOfItsScene) {
    Singleton::instance.reset();
    // This setup runs at each load of scene 2, so each reload makes another S beside the kept one.
    eng.registerScene(2, "with singleton",
                      [this](Scene& s) { s.create("S").addComponent<Singleton>(trace); });
    eng.loadScene(2);
    eng.frame(0.02);
    Singleton* original = Singleton::instance.get();
    ASSERT_NE(original, nullptr);
    for (int load = 0; load < 2; ++load) {
        eng.loadScene(2);
        // The first frame ends with the load; the second would run the copy's first-frame hook if
        // the copy were still there.
        frames(2);
    }
    EXPECT_EQ(eng.findAll<Singleton>(), std::vector<Singleton*>{original});
    EXPECT_EQ(Singleton::instance.get(), original);
    // "first frame" appears once, from the original. Each copy is destroyed before it reaches its
    // own first frame, and the original is not destroyed at all.
    EXPECT_EQ(trace.take(), (Lines{"first frame", "copy leaves", "destroyed", "copy leaves", "destroyed"}));
}

TEST_F(Scenes, AnObjectMadeWhileTheSceneIsClearedGoesWithIt) {
    Ref<SceneObject> spark;
    // Runs inside A's destroy hook, while the old scene is being cleared and before B exists. The
    // new object therefore belongs to the old scene and has to go through its whole life before B
    // is created.
    eng.findObject("A")->getComponent<Recorder>()->actions["destroy"] = [&](Recorder& self) {
        SceneObject& made = self.engine().createObject("spark");
        made.addComponent<Recorder>(journal, "spark");
        spark = &made;
    };
    eng.loadScene(1);
    eng.frame(0.02);
    EXPECT_EQ(journal.take(), (Lines{"A.first", "A.disable", "A.destroy", "spark.create", "spark.enable",
                                     "spark.disable", "spark.destroy", "B.create", "B.enable"}));
    EXPECT_TRUE(spark.gone());
    EXPECT_EQ(eng.objects().size(), 1u);
    frames(1);
}

// Leaves another of its kind behind whenever it is destroyed.
class Phoenix : public engine::Component {
    CORRE_COMPONENT(Phoenix)
  public:
    // Each destruction yields one more object to destroy, so clearing that repeats until nothing
    // is left would not end.
    void onDestroy() override { engine().createObject("phoenix").addComponent<Phoenix>(); }
};

TEST_F(Scenes, HooksThatNeverStopCreatingCannotKeepTheOldSceneAlive) {
    eng.createObject("phoenix").addComponent<Phoenix>();
    eng.loadScene(1);
    eng.frame(0.02);
    EXPECT_EQ(eng.currentSceneIndex(), 1);
    EXPECT_TRUE(eng.findAll<Phoenix>().empty());
    EXPECT_EQ(eng.objects().size(), 1u);
    // The engine gives up on the hooks with a single error and still completes the load, leaving B
    // as the one object.
    EXPECT_EQ(errors().size(), 1u);
    frames(1);
}

struct Kind : engine::Component {
    CORRE_COMPONENT(Kind)
  public:
    int value = 0;
};

TEST_F(Scenes, TemplatesBuildFreshHierarchies) {
    const engine::Template& tmpl = eng.currentScene()->makeTemplate("crate", [this](SceneObject& root) {
        root.addComponent<Kind>().value = 3;
        root.addComponent<Recorder>(journal, "crate");
        SceneObject& lid = root.engine().createObject("lid", &root);
        lid.setLocalPosition({0, 1, 0});
        lid.addComponent<Recorder>(journal, "lid");
    });
    journal.take();

    SceneObject& made = eng.instantiate(tmpl, {5, 2, 0}, 90);
    // The root is created and enabled before its child, and making the template has added no
    // entries of its own to these.
    EXPECT_EQ(journal.take(), (Lines{"crate.create", "crate.enable", "lid.create", "lid.enable"}));
    EXPECT_EQ(made.name(), "crate");
    EXPECT_EQ(made.position(), (engine::Vec3{5, 2, 0}));
    EXPECT_FLOAT_EQ(made.rotation(), 90);
    ASSERT_NE(made.findChild("lid"), nullptr);
    // The lid's local offset of 1 in y adds to the root's 2, giving 3; the root's rotation of 90
    // does not move an offset along y.
    EXPECT_EQ(made.findChild("lid")->position(), (engine::Vec3{5, 3, 0}));

    SceneObject& second = eng.instantiate(tmpl, {0, 0, 0});
    EXPECT_NE(&second, &made);
    EXPECT_NE(second.getComponent<Kind>(), made.getComponent<Kind>());
    // Two and not three: the template's own component is not found among the live ones.
    EXPECT_EQ(eng.findAll<Kind>().size(), 2u);
}

TEST_F(Scenes, ATemplatesPrototypeIsReadWithoutRunningOrCreatingAnything) {
    const engine::Template& tmpl = eng.currentScene()->makeTemplate("coin", [this](SceneObject& root) {
        root.addComponent<Kind>().value = 7;
        root.addComponent<Recorder>(journal, "coin");
    });
    ASSERT_NE(tmpl.getComponent<Kind>(), nullptr);
    EXPECT_EQ(tmpl.getComponent<Kind>()->value, 7);
    frames(1);
    // Even after a whole frame the recorder inside the template has written nothing; the one entry
    // belongs to A.
    EXPECT_EQ(journal.take(), (Lines{"A.first"}));
    EXPECT_TRUE(eng.findAll<Kind>().empty());
    EXPECT_EQ(eng.objects().size(), 1u);
}

}  // namespace
