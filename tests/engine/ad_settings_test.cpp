// Checked settings of the build: the ad network's rates are shares from 0 to 1 and its times are not
// negative; counts (runs kept, bytes of an answer) are whole numbers. A file that says otherwise is
// refused with the setting's name.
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

// The build's settings with one member changed, parsed: refused with the case's error, or taken
// with the value given.
template <std::size_t N>
void expectParsed(const Case (&cases)[N]) {
    const Json build = Settings::ofBuild().toJson();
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

TEST(AdSettings, RatesAreSharesAndTimesAreNotNegative) {
    const Case cases[] = {
        {"adFillRate", 0, nullptr},
        {"adFillRate", 1, nullptr},
        {"adFillRate", 90, "the setting 'adFillRate' must be a share from 0 to 1"},
        {"adCanShowRate", -0.1, "the setting 'adCanShowRate' must be a share from 0 to 1"},
        {"adWatchToEndRate", 1.5, "the setting 'adWatchToEndRate' must be a share from 0 to 1"},
        {"adLoadLatencySeconds", 0, nullptr},
        {"adLoadLatencySeconds", -1,
         "the setting 'adLoadLatencySeconds' must be a number of seconds, 0 or more"},
        {"rewardedAdSeconds", -5, "the setting 'rewardedAdSeconds' must be a number of seconds, 0 or more"},
        {"interstitialCloseAfterSeconds", -0.5,
         "the setting 'interstitialCloseAfterSeconds' must be a number of seconds, 0 or more"},
    };
    expectParsed(cases);
}

TEST(CountSettings, TakeWholeNumbersOnly) {
    const Case cases[] = {
        {"pendingRunLogsKept", 20, nullptr},
        {"pendingRunLogsKept", 0, nullptr},
        {"pendingRunLogsKept", 7.0, nullptr},
        {"pendingRunLogsKept", 2.5, "the setting 'pendingRunLogsKept' must be a whole number, 0 or more"},
        {"pendingRunLogsKept", -1, "the setting 'pendingRunLogsKept' must be a whole number, 0 or more"},
        {"runLogsKept", 1, nullptr},
        {"runLogsKept", 0.001, "the setting 'runLogsKept' must be a whole number, 0 or more"},
        {"runLogsKept", -3.5, "the setting 'runLogsKept' must be a whole number, 0 or more"},
        {"runLogsKept", 1e300, "the setting 'runLogsKept' must be a whole number, 0 or more"},
        {"webMaxAnswerBytes", 4194304, nullptr},
        {"webMaxAnswerBytes", 4194304.5, "the setting 'webMaxAnswerBytes' must be a whole number, 0 or more"},
        {"webMaxAnswerBytes", -4096, "the setting 'webMaxAnswerBytes' must be a whole number, 0 or more"},
    };
    expectParsed(cases);
}

TEST(CountSettings, ATextIsNotANumber) {
    std::string error;
    Json file = Settings::ofBuild().toJson();
    file["pendingRunLogsKept"] = "20";
    EXPECT_FALSE(Settings::parse(file.dump(), error));
    EXPECT_EQ(error, "the setting 'pendingRunLogsKept' must be a number");
}

}  // namespace
