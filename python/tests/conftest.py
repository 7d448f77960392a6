"""A time limit for every test: a test that hangs (a wait that never ends, a
loop) fails after a minute, with its name, and one that cannot be
interrupted ends the run half a minute later with the tracebacks of every
thread, instead of running to the runner's limit.
INIT_BICLUSTER_TEST_TIME_SCALE may raise the limit, as for the C++ tests."""

import faulthandler
import os
import signal

import pytest

LIMIT_SECONDS = 60 * max(1.0, float(os.environ.get("INIT_BICLUSTER_TEST_TIME_SCALE", "1")))


@pytest.fixture(autouse=True)
def time_limit(request):
    faulthandler.dump_traceback_later(LIMIT_SECONDS + 30, exit=True)
    alarm = getattr(signal, "SIGALRM", None)
    if alarm is not None:
        def overrun(*_):
            pytest.fail(f"{request.node.nodeid} ran past its time limit of {LIMIT_SECONDS:.0f} s")
        previous = signal.signal(alarm, overrun)
        signal.setitimer(signal.ITIMER_REAL, LIMIT_SECONDS)
    yield
    if alarm is not None:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(alarm, previous)
    faulthandler.cancel_dump_traceback_later()
