#include <gtest/gtest.h>

#include "app/browser_arguments_linux.h"

TEST(BrowserArguments, KeepsTheEnvironmentsSwitchesAndAddsOursOnce) {
    static const struct {
        const char* environment;
        const char* expected;
    } cases[] = {
        {"", "--autoplay-policy=no-user-gesture-required --disable-features=AudioServiceOutOfProcess"},
        {"  --disable-gpu   --use-fake-device-for-media-stream ",
         "--disable-gpu --use-fake-device-for-media-stream --autoplay-policy=no-user-gesture-required "
         "--disable-features=AudioServiceOutOfProcess"},
        // A second --disable-features would replace the first list.
        {"--disable-features=Vulkan --disable-gpu",
         "--disable-features=Vulkan,AudioServiceOutOfProcess --disable-gpu "
         "--autoplay-policy=no-user-gesture-required"},
        {"--disable-features=", "--disable-features=AudioServiceOutOfProcess --autoplay-policy=no-user-gesture-required"},
        // Ours comes last, so it is the autoplay policy that counts.
        {"--autoplay-policy=user-gesture-required",
         "--autoplay-policy=user-gesture-required --autoplay-policy=no-user-gesture-required "
         "--disable-features=AudioServiceOutOfProcess"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BrowserArguments(c.environment), QByteArray(c.expected)) << "environment: " << c.environment;
    }
}
