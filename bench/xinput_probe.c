// A minimal separate X client: sends key events through XTest and receives
// the same events as XInput2 raw events on the root window, as the overlay
// does. Both stamps are CLOCK_MONOTONIC, the clock of every stamp in the
// benchmarks. Reads commands on standard input, one a line:
//   key CODE 1|0   press or release X key code CODE; prints "SENT RECEIVED"
//                  in nanoseconds (RECEIVED is 0 when no raw event came
//                  within two seconds)
//   keycode NAME   prints the key code of the key symbol NAME (0: none)
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

static long long Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// The raw event for CODE in direction PRESS, or 0 after the deadline.
static long long AwaitRaw(Display* display, int opcode, unsigned code, int press, long long deadline) {
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            const long long received = Now();
            XGenericEventCookie* cookie = &event.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != opcode || !XGetEventData(display, cookie))
                continue;
            const XIRawEvent* raw = cookie->data;
            const int match = raw->detail == (int)code &&
                              cookie->evtype == (press ? XI_RawKeyPress : XI_RawKeyRelease);
            XFreeEventData(display, cookie);
            if (match) return received;
        }
        const long long left = deadline - Now();
        if (left <= 0) return 0;
        struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, (int)(left / 1000000) + 1);
    }
}

int main(void) {
    Display* display = XOpenDisplay(NULL);
    int opcode = 0, event = 0, error = 0, major = 2, minor = 2;
    if (!display || !XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success) {
        fputs("xinput_probe: no X display with XInput 2\n", stderr);
        return 1;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {0};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask = {XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
    puts("ready");
    fflush(stdout);

    char line[128];
    char name[64];
    while (fgets(line, sizeof line, stdin)) {
        unsigned code = 0;
        int press = 0;
        if (sscanf(line, "key %u %d", &code, &press) == 2) {
            const long long sent = Now();
            XTestFakeKeyEvent(display, code, press ? True : False, CurrentTime);
            XFlush(display);
            printf("%lld %lld\n", sent, AwaitRaw(display, opcode, code, press, sent + 2000000000LL));
        } else if (sscanf(line, "keycode %63s", name) == 1) {
            const KeySym keysym = XStringToKeysym(name);
            printf("%d\n", keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym));
        } else {
            puts("?");
        }
        fflush(stdout);
    }
    XCloseDisplay(display);
    return 0;
}
