// For the platform tests only: the certificate authorities that HttpsGet
// trusts instead of the system's, so tests can serve TLS from a per-run
// authority without touching the machine's store. The program never calls it.
#pragma once

#include <string>

void SetHttpsCaBundleForTesting(const std::string& pemPath);
