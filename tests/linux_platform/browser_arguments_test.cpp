#include <gtest/gtest.h>

#include "app/browser_arguments_linux.h"

// The program's own switches, in the order they are added.
#define AUTOPLAY "--autoplay-policy=no-user-gesture-required"
#define UNTHROTTLED "--disable-background-timer-throttling --disable-renderer-backgrounding"
#define FEATURES "AudioServiceOutOfProcess,IntensiveWakeUpThrottling"

TEST(BrowserArguments, KeepsTheEnvironmentsSwitchesAndAddsOursOnce) {
    static const struct {
        const char* environment;
        const char* expected;
    } cases[] = {
        {"", AUTOPLAY " " UNTHROTTLED " --disable-features=" FEATURES},
        {"  --disable-gpu   --use-fake-device-for-media-stream ",
         "--disable-gpu --use-fake-device-for-media-stream " AUTOPLAY " " UNTHROTTLED " --disable-features=" FEATURES},
        // A second --disable-features would replace the first list.
        {"--disable-features=Vulkan --disable-gpu",
         "--disable-features=Vulkan," FEATURES " --disable-gpu " AUTOPLAY " " UNTHROTTLED},
        {"--disable-features=", "--disable-features=" FEATURES " " AUTOPLAY " " UNTHROTTLED},
        // Ours comes last, so it is the autoplay policy that counts.
        {"--autoplay-policy=user-gesture-required",
         "--autoplay-policy=user-gesture-required " AUTOPLAY " " UNTHROTTLED " --disable-features=" FEATURES},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BrowserArguments(c.environment), QByteArray(c.expected)) << "environment: " << c.environment;
    }
}
