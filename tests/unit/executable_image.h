// A Windows executable's bytes as far as the self-update reads them: "MZ",
// the PE headers, one resource section holding the version resource. The
// layout the resource compiler and the linker give a real build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

std::string ExecutableImage(uint32_t major, uint32_t minor, uint32_t patch, size_t size = 102400);

// Offsets into that image, for tests that spoil one field.
inline constexpr size_t ImageResourceSection = 0x200;
inline constexpr size_t ImageVersionInfo = ImageResourceSection + 0x58;
inline constexpr size_t ImageFixedFileInfo = ImageVersionInfo + 40;
