// Test builds only (OVERLAY_HTTPS_TEST_HOOKS): the certificate authorities
// that HttpsGet trusts instead of the system's, so tests can serve TLS from
// a per-run authority without touching the machine's store. The program has
// no such setting.
#pragma once

#include <string>

void SetHttpsCaBundleForTests(const std::string& pemPath);
