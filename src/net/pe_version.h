// The version a Windows executable's version resource gives for its file:
// read from the image's bytes, so a download can be checked before it is
// written anywhere.
#pragma once

#include <string_view>

#include "net/update.h"

// The first three numbers of VS_FIXEDFILEINFO's file version; false when the
// image has no readable version resource.
bool ReadFileVersionResource(std::string_view image, Version& version);
