// Stands between the file functions of app/files_linux.cpp and the C
// library, in the test program itself (its definitions come before libc's):
// records the calls that make a save durable, in order, and makes chosen
// ones fail with a chosen errno, as a flaky or full disk would.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Recording: "open PATH", "write PATH", "fsync PATH", "rename FROM TO",
// "mkdir PATH", each call once it is made (a failed one too).
void ShimStartRecording(void);
// The calls since the start, one per line, and recording stopped.
// The text is the caller's to free().
char* ShimStopRecording(void);

// The calls named `call` ("open", "write", "fsync", "rename", "mkdir"):
// after `skip` of them, the next `count` fail with `error`, without being
// made. Safe from any thread; ShimClearFaults ends every fault.
void ShimFail(const char* call, int skip, int count, int error);
void ShimClearFaults(void);

#ifdef __cplusplus
}
#endif
