// Prints the page the shell shows when its server can't be reached, for the
// host given, as UTF-8: the reference the error-page test renders beside
// the program's own.
#include <cstdio>

#include "common/text.h"
#include "webview/policy.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: print_error_page HOST\n", stderr);
        return 2;
    }
    const std::string html = WideToUtf8(ErrorPageHtml(Utf8ToWide(argv[1])));
    return std::fwrite(html.data(), 1, html.size(), stdout) == html.size() ? 0 : 1;
}
