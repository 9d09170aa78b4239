#include "platform/sim/AdsAutomation.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Ads.h"
#include "platform/sim/SimAdNetwork.h"

namespace platform::sim {

namespace {

using automation::Json;

[[noreturn]] void fail(const std::string& message) {
    throw std::invalid_argument(message);
}

// An absent key returns an empty string and leaves out as it was, so the caller's default stands.
// Otherwise out becomes true for yes and false for no: "load": "fail" sets fills to false.
std::string choice(const Json& entry, const char* key, const char* yes, const char* no, bool& out) {
    auto it = entry.find(key);
    if (it == entry.end()) return {};
    if (!it->is_string() || (*it != yes && *it != no))
        fail(std::string("'") + key + "' must be \"" + yes + "\" or \"" + no + "\"");
    out = *it == yes;
    return it->get<std::string>();
}

AdOutcome outcomeFrom(const Json& entry, std::size_t index) {
    const std::string where = "queue entry " + std::to_string(index) + ": ";
    if (!entry.is_object()) fail(where + "expected an object");
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        const std::string& k = it.key();
        if (k != "load" && k != "error" && k != "response" && k != "show" && k != "watch" &&
            k != "rewardTwice")
            fail(where + "unknown member '" + k + "'");
    }
    AdOutcome o;
    // Errors raised in here get the entry's position put in front: a bad "watch" in the second
    // entry reads "queue entry 1: 'watch' must be ...". The checks above already carry that
    // prefix, so they stay outside the try.
    try {
        choice(entry, "load", "ok", "fail", o.fills);
        choice(entry, "show", "ok", "cannot_show", o.canShow);
        choice(entry, "watch", "reward", "close_early", o.watchToEnd);
        for (const char* key : {"error", "response"}) {
            auto it = entry.find(key);
            if (it == entry.end()) continue;
            if (!it->is_string()) fail(std::string("'") + key + "' must be a string");
            (std::string(key) == "error" ? o.error : o.response) = it->get<std::string>();
        }
        if (auto it = entry.find("rewardTwice"); it != entry.end()) {
            if (!it->is_boolean()) fail("'rewardTwice' must be a boolean");
            o.rewardTwice = it->get<bool>();
        }
    } catch (const std::invalid_argument& e) {
        fail(where + e.what());
    }
    return o;
}

// The ad manager's field of that name, or null when there is no ad manager.
Json managerField(engine::Engine& engine, const char* name) {
    // Only the first AdsManager is asked. A name its table does not hold also gives null, so the
    // caller cannot tell a missing field from a missing manager.
    auto managers = engine.componentsNamed("AdsManager");
    if (managers.empty()) return nullptr;
    engine::FieldTable table;
    managers.front()->describe(table);
    const auto* field = table.findField(name);
    return field ? field->get() : Json(nullptr);
}

// An explicit false counts the same as an absent key, so {"deliver": false} on its own ends in the
// error for a command that asks for nothing.
bool flagTrue(const Json& command, const char* key) {
    auto it = command.find(key);
    if (it == command.end()) return false;
    if (!it->is_boolean()) fail(std::string("'") + key + "' must be true");
    return it->get<bool>();
}

}  // namespace

void addAdsOp(automation::Driver& driver, engine::Engine& engine) {
    driver.addOp(
        "ads",
        [&engine](const Json& command) {
            SimAdNetwork* net = simulatedNetwork(engine.service<engine::ads::AdNetwork>());
            if (!net) fail("this session has no simulated ad network");
            bool any = false;
            for (auto it = command.begin(); it != command.end(); ++it)
                if (it.key() != "op" && it.key() != "mode" && it.key() != "queue" && it.key() != "deliver" &&
                    it.key() != "state")
                    fail("unknown member '" + it.key() + "' of 'ads'");
            Json answer = Json::object();
            if (auto it = command.find("mode"); it != command.end()) {
                if (*it == "manual") {
                    net->setMode(Delivery::Manual);
                } else if (*it == "auto") {
                    net->setMode(Delivery::Auto);
                } else {
                    fail("'mode' must be \"manual\" or \"auto\"");
                }
                answer["mode"] = *it;
                any = true;
            }
            if (auto it = command.find("queue"); it != command.end()) {
                if (!it->is_array()) fail("'queue' must be an array of outcomes");
                std::vector<AdOutcome> outcomes;
                for (std::size_t i = 0; i < it->size(); ++i)
                    outcomes.push_back(outcomeFrom((*it)[i], i));
                answer["queued"] = net->queueOutcomes(outcomes);
                any = true;
            }
            if (flagTrue(command, "deliver")) {
                answer["delivered"] = net->deliver();
                any = true;
            }
            if (flagTrue(command, "state")) {
                Json slots = Json::object();
                for (const char* slot : {"rewardedAd", "rewardedAd2", "_rewardedAdSR", "_interstitialAd",
                                         "_interstitialRewardAd", "_interstitialRewardBoxAd"}) {
                    Json v = managerField(engine, slot);
                    slots[slot] = v.is_string() ? v : Json("empty");
                }
                Json banners = Json::object();
                for (const char* banner : {"_bannerView", "_bannerViewRanking"})
                    banners[banner] = managerField(engine, banner);
                answer["slots"] = std::move(slots);
                answer["banners"] = std::move(banners);
                answer["initialisations"] = net->initialisations();
                answer["pending"] = net->pending();
                any = true;
            }
            if (!any) fail("give 'mode', 'queue', 'deliver' or 'state'");
            return answer;
        },
        automation::Driver::Effect::ChangesGame);
}

}  // namespace platform::sim
