#!/usr/bin/env bash
# Configures and builds the program and the stand-in runtime with
# OVERLAY_WEBVIEW2_SDK_DIR naming a header shaped like the SDK's: the program
# compiles against it, the stand-in keeps our own declaration.
# Usage: build-with-sdk-header.sh SOURCE_DIR BUILD_DIR TOOLCHAIN_FILE
set -euo pipefail
source_dir=$1 build_dir=$2 toolchain=$3
rm -rf "$build_dir"
cmake -S "$source_dir" -B "$build_dir" --toolchain "$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOVERLAY_WEBVIEW2_SDK_DIR="$source_dir/tests/win/webview2_sdk_shape" >/dev/null
cmake --build "$build_dir" -j2 --target harrowmark-voice-overlay standin_webview2
