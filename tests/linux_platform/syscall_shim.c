/*
 * Replaces open, write, fsync, rename and mkdir for the test program, so that their calls can be
 * logged and made to fail. A wrapper asks Intercept first, which logs the call while recording is
 * on and then looks for a fault that applies; the wrapper returns -1 if there is one and otherwise
 * calls the next definition of the name, found by dlsym. The log and the fault table are shared by
 * all threads and touched only under Lock. Faults work whether or not recording is on. The macro
 * must come before the first include, as RTLD_NEXT and O_TMPFILE depend on it.
 */
#define _GNU_SOURCE
#include "syscall_shim.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static pthread_mutex_t Lock = PTHREAD_MUTEX_INITIALIZER;
static int Recording;
static char* Log;
static size_t LogSize;

struct Fault {
    char call[8];
    int skip, count, error;
};
static struct Fault Faults[8];
// Only the first FaultCount entries of Faults are in use; clearing resets this number and leaves
// the old entries to be overwritten.
static int FaultCount;

// The caller holds Lock. LogSize leaves out the final null, so the next line overwrites it: "fsync
// /a" has 8 characters, asks for 10 bytes and raises LogSize by 9. If memory runs out, the line is
// dropped and the log so far stays valid.
static void Append(const char* line) {
    const size_t length = strlen(line);
    char* grown = realloc(Log, LogSize + length + 2);
    if (!grown) return;
    Log = grown;
    memcpy(Log + LogSize, line, length);
    Log[LogSize + length] = '\n';
    LogSize += length + 1;
    Log[LogSize] = '\0';
}

// readlink writes no final null, so one byte is kept back for it; on failure the path becomes
// empty.
static void FdPath(int fd, char* path, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, size - 1);
    path[length > 0 ? length : 0] = '\0';
}

// Records the call and answers whether it must fail (errno then set).
static int Intercept(const char* call, const char* first, const char* second) {
    pthread_mutex_lock(&Lock);
    if (Recording) {
        char line[2 * PATH_MAX + 16];
        snprintf(line, sizeof line, "%s %s%s%s", call, first, second ? " " : "", second ? second : "");
        Append(line);
    }
    int error = 0;
    // The first fault that fires ends the search. With skip 1 and count 2, the first matching call
    // passes, the next two fail, and later ones pass because count is 0.
    for (int i = 0; i < FaultCount && !error; ++i) {
        struct Fault* fault = &Faults[i];
        if (strcmp(fault->call, call) != 0 || fault->count == 0) continue;
        if (fault->skip > 0) {
            --fault->skip;
            continue;
        }
        --fault->count;
        error = fault->error;
    }
    pthread_mutex_unlock(&Lock);
    if (error) errno = error;
    return error != 0;
}

// The C library's own function of that name (ISO C has no cast from an
// object pointer to a function pointer: the bytes are copied instead).
#define REAL(function, name)                          \
    do {                                              \
        void* symbol = dlsym(RTLD_NEXT, name);        \
        memcpy(&function, &symbol, sizeof function);  \
    } while (0)

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    if (Intercept("open", path, NULL)) return -1;
    int (*real)(const char*, int, ...);
    REAL(real, "open");
    return real(path, flags, mode);
}

ssize_t write(int fd, const void* bytes, size_t size) {
    char path[PATH_MAX];
    // A write carries only a descriptor, so the name comes from /proc. It is the file's name at
    // this moment, which after a rename is the new one.
    FdPath(fd, path, sizeof path);
    // Only files: the test framework's own output is no part of a save.
    if (strncmp(path, "/dev/", 5) != 0 && strncmp(path, "pipe:", 5) != 0 && Intercept("write", path, NULL))
        return -1;
    ssize_t (*real)(int, const void*, size_t);
    REAL(real, "write");
    return real(fd, bytes, size);
}

int fsync(int fd) {
    char path[PATH_MAX];
    FdPath(fd, path, sizeof path);
    if (Intercept("fsync", path, NULL)) return -1;
    int (*real)(int);
    REAL(real, "fsync");
    return real(fd);
}

int rename(const char* from, const char* to) {
    if (Intercept("rename", from, to)) return -1;
    int (*real)(const char*, const char*);
    REAL(real, "rename");
    return real(from, to);
}

int mkdir(const char* path, mode_t mode) {
    if (Intercept("mkdir", path, NULL)) return -1;
    int (*real)(const char*, mode_t);
    REAL(real, "mkdir");
    return real(path, mode);
}

void ShimStartRecording(void) {
    pthread_mutex_lock(&Lock);
    // Drops a log that was started but never collected.
    free(Log);
    Log = NULL;
    LogSize = 0;
    Recording = 1;
    pthread_mutex_unlock(&Lock);
}

char* ShimStopRecording(void) {
    pthread_mutex_lock(&Lock);
    Recording = 0;
    // The text changes hands here: Log is cleared so that a later start cannot free what the
    // caller now owns. With nothing recorded the caller still gets a heap string to free.
    char* log = Log ? Log : strdup("");
    Log = NULL;
    LogSize = 0;
    pthread_mutex_unlock(&Lock);
    return log;
}

void ShimFail(const char* call, int skip, int count, int error) {
    pthread_mutex_lock(&Lock);
    // A fault beyond the eighth is ignored without notice. Used-up faults keep their places until
    // ShimClearFaults.
    if (FaultCount < (int)(sizeof Faults / sizeof Faults[0])) {
        struct Fault* fault = &Faults[FaultCount++];
        snprintf(fault->call, sizeof fault->call, "%s", call);
        fault->skip = skip;
        fault->count = count;
        fault->error = error;
    }
    pthread_mutex_unlock(&Lock);
}

void ShimClearFaults(void) {
    pthread_mutex_lock(&Lock);
    FaultCount = 0;
    pthread_mutex_unlock(&Lock);
}
