// Settings that count things (runs kept, bytes of an answer) take whole numbers only; a file that
// says 2.5 or -1 is refused with the setting's name.
#include <gtest/gtest.h>

#include <string>

#include "engine/Settings.h"

namespace {

using engine::Json;
using engine::Settings;

struct Case {
    const char* key;
    Json value;
    const char* error;  // nullptr: accepted
};

TEST(CountSettings, TakeWholeNumbersOnly) {
    const Json build = Settings::ofBuild().toJson();
    const Case cases[] = {
        {"pendingRunLogsKept", 20, nullptr},
        {"pendingRunLogsKept", 0, nullptr},
        {"pendingRunLogsKept", 7.0, nullptr},
        {"pendingRunLogsKept", 2.5, "the setting 'pendingRunLogsKept' must be a whole number, 0 or more"},
        {"pendingRunLogsKept", -1, "the setting 'pendingRunLogsKept' must be a whole number, 0 or more"},
        {"pendingRunLogsKept", "20", "the setting 'pendingRunLogsKept' must be a number"},
        {"runLogsKept", 1, nullptr},
        {"runLogsKept", 0.001, "the setting 'runLogsKept' must be a whole number, 0 or more"},
        {"runLogsKept", -3.5, "the setting 'runLogsKept' must be a whole number, 0 or more"},
        {"runLogsKept", 1e300, "the setting 'runLogsKept' must be a whole number, 0 or more"},
        {"webMaxAnswerBytes", 4194304, nullptr},
        {"webMaxAnswerBytes", 4194304.5, "the setting 'webMaxAnswerBytes' must be a whole number, 0 or more"},
        {"webMaxAnswerBytes", -4096, "the setting 'webMaxAnswerBytes' must be a whole number, 0 or more"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value.dump());
        Json file = build;
        file[c.key] = c.value;
        std::string error;
        const auto parsed = Settings::parse(file.dump(), error);
        if (c.error) {
            EXPECT_FALSE(parsed);
            EXPECT_EQ(error, c.error);
        } else {
            ASSERT_TRUE(parsed) << error;
            EXPECT_EQ(parsed->toJson()[c.key].get<double>(), c.value.get<double>());
        }
    }
}

}  // namespace
