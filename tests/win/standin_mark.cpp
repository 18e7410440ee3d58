// Linked into every stand-in library: the release tools refuse a "vendor"
// library that exports this name, so no stand-in reaches a player's package.
extern "C" __declspec(dllexport) const char OverlayTestStandIn[] = "test stand-in, not for players";
