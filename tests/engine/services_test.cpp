// Services by type: a component asks its engine for the service it uses; a test wires a fake on its
// own engine, with no global, and each engine has its own.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Ads.h"
#include "engine/Engine.h"

namespace {

// A service as the engine's own are written: an interface, and a default in its header.
class Greeter {
  public:
    virtual ~Greeter() = default;
    virtual std::string greet() const { return "hola"; }
};

class FakeGreeter : public Greeter {
  public:
    explicit FakeGreeter(std::string word) : word_(std::move(word)) {}
    std::string greet() const override { return word_; }

  private:
    std::string word_;
};

// A service with no default: absent unless wired.
class Oracle {
  public:
    int answer = 42;
};

}  // namespace

template <>
struct engine::ServiceDefault<Greeter> {
    static std::shared_ptr<Greeter> make() { return std::make_shared<Greeter>(); }
};

namespace {

// Asks for the greeter in every frame and notes its word.
class Caller : public engine::Component {
    CORRE_COMPONENT(Caller)
  public:
    std::vector<std::string> heard;
    void onFrame() override { heard.push_back(engine().service<Greeter>().greet()); }
};

std::unique_ptr<engine::Engine> engineWithCaller() {
    auto eng = std::make_unique<engine::Engine>();
    eng->log().setEcho(false);
    eng->log().setCapture(true);
    eng->registerScene(0, "scene", [](engine::Scene& s) { s.create("caller").addComponent<Caller>(); });
    return eng;
}

Caller& callerOf(engine::Engine& eng) {
    return *eng.findAll<Caller>().at(0);
}

struct WiringCase {
    const char* name;
    std::vector<std::shared_ptr<Greeter>> wired;  // set in this order before the first scene
    std::string heard;
};

class ServiceWiring : public ::testing::TestWithParam<WiringCase> {};

TEST_P(ServiceWiring, AComponentGetsTheServiceItsEngineWasGiven) {
    auto eng = engineWithCaller();
    for (const auto& service : GetParam().wired)
        eng->setService<Greeter>(service);
    eng->start(0);
    eng->frame(0.02);
    eng->frame(0.02);
    EXPECT_EQ(callerOf(*eng).heard, (std::vector<std::string>{GetParam().heard, GetParam().heard}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceWiring,
    ::testing::Values(
        WiringCase{"nothingWiredGivesTheDefault", {}, "hola"},
        WiringCase{"aFake", {std::make_shared<FakeGreeter>("buenas")}, "buenas"},
        WiringCase{"theLastWiredWins",
                   {std::make_shared<FakeGreeter>("uno"), std::make_shared<FakeGreeter>("dos")},
                   "dos"},
        WiringCase{"nullptrPutsTheDefaultBack", {std::make_shared<FakeGreeter>("uno"), nullptr}, "hola"}),
    [](const ::testing::TestParamInfo<WiringCase>& c) { return std::string(c.param.name); });

TEST(Services, TwoEnginesEachGiveTheirComponentsTheirOwnFake) {
    auto a = engineWithCaller();
    auto b = engineWithCaller();
    a->setService<Greeter>(std::make_shared<FakeGreeter>("de A"));
    b->setService<Greeter>(std::make_shared<FakeGreeter>("de B"));
    a->start(0);
    b->start(0);
    for (int i = 0; i < 2; ++i) {
        a->frame(0.02);
        b->frame(0.02);
    }
    EXPECT_EQ(callerOf(*a).heard, (std::vector<std::string>{"de A", "de A"}));
    EXPECT_EQ(callerOf(*b).heard, (std::vector<std::string>{"de B", "de B"}));
    // A third engine, never wired, has the default.
    engine::Engine c;
    EXPECT_EQ(c.service<Greeter>().greet(), "hola");
}

TEST(Services, AServiceWithoutADefaultIsAbsentUntilWired) {
    engine::Engine eng;
    EXPECT_EQ(eng.findService<Oracle>(), nullptr);
    EXPECT_EQ(eng.sharedService<Oracle>(), nullptr);
    EXPECT_THROW(eng.service<Oracle>(), std::logic_error);
    auto oracle = std::make_shared<Oracle>();
    eng.setService<Oracle>(oracle);
    EXPECT_EQ(eng.findService<Oracle>(), oracle.get());
    EXPECT_EQ(eng.sharedService<Oracle>(), oracle);
    EXPECT_EQ(eng.service<Oracle>().answer, 42);
    // Held without ownership: the caller keeps it alive.
    Oracle onStack;
    onStack.answer = 7;
    eng.setService<Oracle>(engine::unowned(onStack));
    EXPECT_EQ(eng.service<Oracle>().answer, 7);
    eng.setService<Oracle>(nullptr);
    EXPECT_EQ(eng.findService<Oracle>(), nullptr);
}

// The engine's own use of a service goes through the same table: each frame feeds its real time to
// the ad network that was wired.
class ClockedNetwork : public engine::ads::NoAdNetwork {
  public:
    std::vector<double> advanced;
    void advance(double unscaledSeconds) override { advanced.push_back(unscaledSeconds); }
};

TEST(Services, TheFrameFeedsTheWiredAdNetworkAndTheDefaultNeverFills) {
    engine::Engine eng;
    eng.log().setEcho(false);
    eng.registerScene(0, "empty", [](engine::Scene&) {});
    auto network = std::make_shared<ClockedNetwork>();
    eng.setService<engine::ads::AdNetwork>(network);
    eng.start(0);
    eng.frame(0.25);
    eng.frame(0.125);
    EXPECT_EQ(network->advanced, (std::vector<double>{0.25, 0.125}));
    eng.setService<engine::ads::AdNetwork>(nullptr);
    eng.frame(0.25);
    EXPECT_EQ(network->advanced.size(), 2u);
    std::string error;
    eng.service<engine::ads::AdNetwork>().loadRewarded(
        "unit", engine::ads::AdRequest{},
        [&](std::shared_ptr<engine::ads::RewardedAd> ad, std::shared_ptr<engine::ads::LoadError> e) {
            EXPECT_EQ(ad, nullptr);
            if (e) error = e->message();
        });
    EXPECT_EQ(error, engine::ads::NoAdNetwork::kError);
}

}  // namespace
