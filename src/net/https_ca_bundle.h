// The certificate authorities HttpsGet trusts on Linux, as a PEM file's
// path; empty means the system's. The program's definition
// (https_ca_bundle.cpp) is always empty; the platform tests link their own,
// which names a per-run authority, so none of that is in a player's build.
#pragma once

#include <string>

std::string HttpsCaBundle();
