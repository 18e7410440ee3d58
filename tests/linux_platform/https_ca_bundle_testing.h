// The authority HttpsGet trusts in these tests in place of the system's, so
// they can serve TLS from a per-run authority without touching the machine's
// store. Linked in place of the program's HttpsCaBundle.
#pragma once

#include <string>

void SetHttpsCaBundleForTesting(const std::string& pemPath);
