// A sink that fails where a test tells it to and keeps what it was given, and
// a run environment in memory, with a fixed seed, whose output is such a sink.
#ifndef INIT_BICLUSTER_TESTS_MEMORY_ENVIRONMENT_H_
#define INIT_BICLUSTER_TESTS_MEMORY_ENVIRONMENT_H_

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

#include "run_control.h"

namespace init_bicluster {

// What a scripted sink is to do, and what it was given.
struct sink_script {
  // Makes the `write_number`-th write (from 1) fail with `error`; 0 for none.
  int fail_at_write = 0;
  // Makes closing the sink fail with `error`.
  bool fail_at_close = false;
  int error = EIO;

  // The bytes written, the write calls made, whether the sink was closed, and
  // the calls made after a failure.
  std::string text;
  int writes = 0;
  bool closed = false;
  int calls_after_failure = 0;
};

// Follows `script`, which must outlive it, and records into it.
class scripted_sink final : public output_sink {
 public:
  explicit scripted_sink(sink_script& script) : script_(script) {}

  int write(std::string_view bytes) override {
    if (failed_) ++script_.calls_after_failure;
    if (++script_.writes == script_.fail_at_write) return fail();
    script_.text.append(bytes);
    return 0;
  }

  int close() override {
    if (failed_) ++script_.calls_after_failure;
    script_.closed = true;
    return script_.fail_at_close ? fail() : 0;
  }

 private:
  int fail() {
    failed_ = true;
    return script_.error;
  }

  sink_script& script_;
  bool failed_ = false;
};

// Gives every run a scripted sink that starts the script's record afresh,
// and the seed `seed_value`.
class memory_environment final : public run_environment, public sink_script {
 public:
  explicit memory_environment(uint32_t seed_value) : seed_value_(seed_value) {}

  std::unique_ptr<output_sink> open_output(const std::string& path, int*) override {
    opened_path = path;
    text.clear();
    writes = 0;
    closed = false;
    calls_after_failure = 0;
    return std::make_unique<scripted_sink>(*this);
  }
  uint32_t seed() override { return seed_value_; }

  // The output path of the last run; empty when it opened none.
  std::string opened_path;

 private:
  uint32_t seed_value_;
};

}  // namespace init_bicluster

#endif  // INIT_BICLUSTER_TESTS_MEMORY_ENVIRONMENT_H_
