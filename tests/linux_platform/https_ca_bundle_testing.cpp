/*
 * Returns the path last set, or empty before that, without locking.
 */
#include "https_ca_bundle_testing.h"

#include "net/https_ca_bundle.h"

namespace {
std::string CaBundle;
}

void SetHttpsCaBundleForTesting(const std::string& pemPath) { CaBundle = pemPath; }

std::string HttpsCaBundle() { return CaBundle; }
