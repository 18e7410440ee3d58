// Run-time libraries as app/platform.h states them, against a stand-in
// library built beside this test program (as the Steam library ships beside
// the overlay).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/platform.h"
#include "common/text.h"

namespace fs = std::filesystem;

namespace {

// Cutting one past the last separator keeps it in the path. With no separator, npos + 1 wraps to 0
// and the bare name is left.
std::u16string BesideThisProgram(const char* name) {
    const std::u16string self = OwnExecutablePath();
    return self.substr(0, self.rfind(PathSeparator()) + 1) + Utf8ToWide(name);
}

TEST(Library, LoadsFindsAndUnloads) {
    PlatformHandle library = LoadLibraryAt(BesideThisProgram(OVERLAY_STANDIN_LIBRARY_NAME));
    ASSERT_NE(library, nullptr);
    // The cast must match the C function's real signature, int(void). The pointer is good only
    // until UnloadLibrary, so the call comes first.
    auto answer = reinterpret_cast<int (*)()>(FindLibraryExport(library, "StandInAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(FindLibraryExport(library, "SteamAPI_Init"), nullptr);
    UnloadLibrary(library);
}

TEST(Library, MissingOrInvalidLibraryGivesNull) {
    // The clock count gives each run its own folder name. create_directory returns false for a
    // folder that already exists, which stops the test before it touches another run's files.
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const fs::path folder = fs::temp_directory_path() / ("overlay-library-" + std::to_string(stamp));
    ASSERT_TRUE(fs::create_directory(folder));
    const fs::path notALibrary = folder / (std::string("text-") + OVERLAY_STANDIN_LIBRARY_NAME);
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // load is tried.
    std::ofstream(notALibrary, std::ios::binary) << "not a library";
    fs::create_directory(folder / OVERLAY_STANDIN_LIBRARY_NAME);

    const std::u16string paths[] = {
        (folder / "absent" / OVERLAY_STANDIN_LIBRARY_NAME).u16string(),
        notALibrary.u16string(),
        (folder / OVERLAY_STANDIN_LIBRARY_NAME).u16string(),  // a folder of that name
        u"",
    };
    for (const auto& path : paths) EXPECT_EQ(LoadLibraryAt(path), nullptr) << WideToUtf8(path);
    EXPECT_EQ(FindLibraryExport(nullptr, "StandInAnswer"), nullptr);
    // Nothing to compare here: unloading null just has to return.
    UnloadLibrary(nullptr);
    fs::remove_all(folder);
}

TEST(Library, SteamLibraryNameIsAFileName) {
    const std::u16string name = SteamLibraryFileName();
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name.find(PathSeparator()), std::u16string::npos);
}

}  // namespace
