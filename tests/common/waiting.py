"""Waiting for what a program under test does, with one behaviour when it
never happens: the test fails, saying what it waited for."""
import inspect
import time

WAIT = 30.0  # upper bound for anything to happen; never a measured time


def describe(predicate):
    """The predicate's own source text (a lambda reads as what it waits for),
    else its name."""
    try:
        return inspect.getsource(predicate).strip()
    except (OSError, TypeError):
        return getattr(predicate, '__qualname__', repr(predicate))


def timed_out(timeout, what):
    return AssertionError('timed out after %g s waiting for %s' % (timeout, what))


def wait_until(predicate, timeout=WAIT, what=None, interval=0.05):
    """The predicate's first true value; raises once timeout seconds have
    passed without one."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise timed_out(timeout, what or describe(predicate))
        time.sleep(interval)


def wait_until_still(read, timeout=WAIT, what=None, quiet=1.0):
    """read()'s value once two reads quiet seconds apart agree (and it is not
    None): what a writer that works on its own time has left alone."""
    def unchanged():
        first = read()
        time.sleep(quiet)
        return first if first is not None and read() == first else None
    return wait_until(unchanged, timeout, what or describe(read))
