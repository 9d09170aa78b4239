// The ad network's policy in the settings of the build: rates are shares from 0 to 1 and times are
// not negative; a file that says otherwise is refused with the setting's name.
#include <gtest/gtest.h>

#include <string>

#include "engine/Settings.h"

namespace {

using engine::Json;
using engine::Settings;

struct Case {
    const char* key;
    double value;
    const char* error;  // nullptr: accepted
};

TEST(AdSettings, RatesAreSharesAndTimesAreNotNegative) {
    const Json build = Settings::ofBuild().toJson();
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
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + std::to_string(c.value));
        Json file = build;
        file[c.key] = c.value;
        std::string error;
        const auto parsed = Settings::parse(file.dump(), error);
        if (c.error) {
            EXPECT_FALSE(parsed);
            EXPECT_EQ(error, c.error);
        } else {
            ASSERT_TRUE(parsed) << error;
            EXPECT_EQ(parsed->toJson()[c.key], c.value);
        }
    }
}

}  // namespace
