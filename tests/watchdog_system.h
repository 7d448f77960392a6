// What the watchdog of the tests asks of the system it runs on: the time a
// busy machine kept the test's processes waiting, the processes to end with
// a test that overruns, and a scratch folder. One implementation per system.
#ifndef INIT_BICLUSTER_TESTS_WATCHDOG_SYSTEM_H_
#define INIT_BICLUSTER_TESTS_WATCHDOG_SYSTEM_H_

#include <chrono>
#include <string>

namespace init_bicluster::test_watchdog::system {

// Starts counting, for a test that begins, the time its threads and the
// processes it starts spend ready to run but waiting for a processor.
void start_counting_processor_wait();

// That time since the count started, as far as the system tells it (zero
// where it does not). Called by the watchdog's thread only.
std::chrono::nanoseconds processor_wait();

// Kills the process groups given to watch() and every process descended
// from this one. Safe to call from the watchdog's thread before _exit.
void kill_started_processes();

// Makes the scratch folder of this test process, after removing those that
// test processes which died left behind; the system's temporary folder
// when none can be made.
std::string make_scratch_folder();

}  // namespace init_bicluster::test_watchdog::system

#endif  // INIT_BICLUSTER_TESTS_WATCHDOG_SYSTEM_H_
