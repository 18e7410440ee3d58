// An opaque handle of the platform's: a window, a hook, a loaded library, a
// mutex. Only the platform's own files look inside.
#pragma once

using PlatformHandle = void*;
