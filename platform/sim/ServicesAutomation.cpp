#include "platform/sim/ServicesAutomation.h"

#include <stdexcept>
#include <string>

#include "engine/Consent.h"
#include "engine/Push.h"
#include "platform/sim/SimServices.h"

namespace platform::sim {

namespace {

using automation::Json;

[[noreturn]] void fail(const std::string& message) {
    throw std::invalid_argument(message);
}

void onlyMembers(const Json& command, const char* op, std::initializer_list<const char*> allowed) {
    for (auto it = command.begin(); it != command.end(); ++it) {
        if (it.key() == "op") continue;
        bool known = false;
        for (const char* a : allowed)
            known = known || it.key() == a;
        if (!known) fail("unknown member '" + it.key() + "' of '" + op + "'");
    }
}

bool flag(const Json& command, const char* key, bool absent) {
    auto it = command.find(key);
    if (it == command.end()) return absent;
    if (!it->is_boolean()) fail(std::string("'") + key + "' must be true or false");
    return it->get<bool>();
}

// An absent key counts as "ok", so a command names only what should fail. No return is needed
// after fail, which is [[noreturn]].
bool okOrFail(const Json& command, const char* key) {
    auto it = command.find(key);
    if (it == command.end()) return true;
    if (*it == "ok") return true;
    if (*it == "fail") return false;
    fail(std::string("'") + key + "' must be \"ok\" or \"fail\"");
}

}  // namespace

void addServiceOps(automation::Driver& driver, engine::Engine& engine) {
    driver.addOp("push", [&engine](const Json& command) {
        auto service =
            std::dynamic_pointer_cast<SimPushService>(engine.sharedService<engine::push::PushService>());
        if (!service) fail("this session has no simulated push service");
        onlyMembers(command, "push", {"sender", "message", "deliver"});
        std::optional<std::string> sender;
        if (auto it = command.find("sender"); it != command.end()) {
            if (!it->is_string()) fail("'sender' must be a string");
            sender = it->get<std::string>();
        }
        Json answer = Json::object();
        if (flag(command, "message", true)) {
            service->receive(sender);
            answer["queued"] = true;
        }
        if (flag(command, "deliver", false)) answer["delivered"] = service->thread().deliver();
        answer["pending"] = service->thread().pending();
        answer["token"] = service->tokenHandedOut() ? "handed out" : "not yet";
        return answer;
    });

    driver.addOp("consent", [&engine](const Json& command) {
        auto module = std::dynamic_pointer_cast<SimConsentModule>(
            engine.sharedService<engine::consent::ConsentModule>());
        if (!module) fail("this session has no simulated consent module");
        onlyMembers(command, "consent",
                    {"update", "available", "form", "status", "show", "error", "deliver", "testDevice"});
        // The simulated device becomes the build's test device (or another one again).
        if (auto it = command.find("testDevice"); it != command.end()) {
            if (!it->is_boolean()) fail("'testDevice' must be true or false");
            module->setDevice(it->get<bool>() ? engine.settings().consentTestDevice : std::string());
        }
        bool answers = false;
        for (const char* key : {"update", "available", "form", "status", "show", "error"})
            answers = answers || command.contains(key);
        if (answers) {
            ConsentAnswers a;
            a.updateOk = okOrFail(command, "update");
            a.available = flag(command, "available", true);
            a.formOk = okOrFail(command, "form");
            a.showOk = okOrFail(command, "show");
            if (auto it = command.find("status"); it != command.end()) {
                if (!it->is_number_integer() || it->get<int>() < 0 || it->get<int>() > 3)
                    fail("'status' must be 0 (undetermined), 1 (not required), 2 (required) or 3 (obtained)");
                a.status = it->get<int>();
            }
            if (auto it = command.find("error"); it != command.end()) {
                if (!it->is_string()) fail("'error' must be a string");
                a.error = it->get<std::string>();
            }
            module->setAnswers(a);
        }
        Json answer = Json::object();
        if (flag(command, "deliver", false)) answer["delivered"] = module->thread().deliver();
        const ConsentAnswers a = module->answers();
        answer["answers"] = {{"update", a.updateOk ? "ok" : "fail"}, {"available", a.available},
                             {"form", a.formOk ? "ok" : "fail"},     {"status", a.status},
                             {"show", a.showOk ? "ok" : "fail"},     {"error", a.error}};
        answer["status"] = static_cast<int>(module->consentStatus());
        answer["updates"] = module->updates();
        answer["formLoads"] = module->formLoads();
        answer["formShows"] = module->formShows();
        answer["pending"] = module->thread().pending();
        if (command.contains("testDevice")) answer["testDevice"] = !module->device().empty();
        return answer;
    });
}

}  // namespace platform::sim
