// A time limit for every test, and the cleaning up of what a test leaves when
// it overruns it: a fault that makes a run loop or hang fails in seconds, and
// its child processes and scratch files go with it. The time counted is the
// test's own: what a busy machine kept its processes waiting for a processor
// does not count, so a loaded machine slows a test down but never fails it.
// On Windows (test_watchdog_windows.cc) the time is the clock's, scaled.
#ifndef INIT_BICLUSTER_TESTS_TEST_WATCHDOG_H_
#define INIT_BICLUSTER_TESTS_TEST_WATCHDOG_H_

#include <sys/types.h>

#include <string>

namespace init_bicluster::test_watchdog {

// Seconds a test may take unless it asks for more, before the scale.
constexpr int k_default_seconds = 10;

// The most a test may ask for, before the scale: a hang anywhere fails
// within this long.
constexpr int k_most_seconds = 30;

// Starts watching the tests of this process and makes the scratch folder,
// after removing those that test processes which died left behind.
// Each test gets k_default_seconds, times the build's scale (more for
// sanitizers and emulators, set when the tests are compiled), which the
// environment variable INIT_BICLUSTER_TEST_TIME_SCALE may raise. A test that
// overruns is reported, its watched process groups and every process
// descended from this one are killed, the scratch folder is removed and the
// process exits with 1.
// Call once, before the tests run.
void start();

// The test `name` starts, and its time with it; it has ended.
void begin_test(const std::string& name);
void end_test();

// Removes the scratch folder once the tests have run.
void finish();

// A folder of this process's own, removed when the tests end however they
// end, which every user may enter; "/tmp" when the watchdog is not started
// (on Windows: empty before the start, the temporary folder when none can
// be made).
const std::string& scratch_folder();

// Lets the running test take `seconds` (times the scale) from its start
// instead of the default. For tests whose normal time is more than a second;
// requires `seconds` at most k_most_seconds.
void allow_seconds(int seconds);

// Kills the process group `group` when the running test overruns its limit,
// until `unwatch` is called with it. At most a few groups at once.
void watch(pid_t group);
void unwatch(pid_t group);

}  // namespace init_bicluster::test_watchdog

#endif  // INIT_BICLUSTER_TESTS_TEST_WATCHDOG_H_
