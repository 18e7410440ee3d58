// The platform tests' entry. Started with --write-command-line FILE, the
// program is the child of the process-start test instead: it writes the
// command line it was given into FILE, as UTF-8, and ends. The text goes
// to a side file first, so FILE appears only when it is whole.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include "app/platform.h"
#include "win_platform_test.h"

int main(int argc, char** argv) {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments && count >= 3 && WriteCommandLineSwitch == std::u16string(reinterpret_cast<char16_t*>(arguments[1]))) {
        const std::u16string out = reinterpret_cast<const char16_t*>(arguments[2]);
        const std::string line = WideToUtf8(reinterpret_cast<const char16_t*>(GetCommandLineW()));
        const std::u16string part = out + u".part";
        return WriteWholeFile(part, line) == FileWriteResult::Written && MoveFileReplacing(part, out) ? 0 : 1;
    }
    LocalFree(arguments);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
