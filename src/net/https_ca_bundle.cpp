// Alone in its file: a test program that defines HttpsCaBundle itself never
// takes this one from the library.
#include "net/https_ca_bundle.h"

std::string HttpsCaBundle() { return {}; }
