/*
 * Each scripted_sink records into the sink_script it is given, and memory_environment is that
 * script itself, so a run's bytes, writes, close and later calls land where the test reads them.
 */
#include "memory_environment.h"

namespace init_bicluster {

int scripted_sink::write(std::string_view bytes) {
  if (failed_) ++script_.calls_after_failure;
  // Writes count from 1, so a fail_at_write of 0 never matches.
  if (++script_.writes == script_.fail_at_write) return fail();
  script_.text.append(bytes);
  return 0;
}

int scripted_sink::close() {
  if (failed_) ++script_.calls_after_failure;
  script_.closed = true;
  return script_.fail_at_close ? fail() : 0;
}

int scripted_sink::fail() {
  failed_ = true;
  return script_.error;
}

std::unique_ptr<output_sink> memory_environment::open_output(const std::string& path, int*) {
  opened_path = path;
  text.clear();
  writes = 0;
  closed = false;
  calls_after_failure = 0;
  return std::make_unique<scripted_sink>(*this);
}

}  // namespace init_bicluster
