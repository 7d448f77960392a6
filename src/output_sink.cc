/*
 * Implements the file sink over the system layer's output file, and puts a sink failure into
 * words. open wraps what open_output_file returns; write and close pass straight to that file's
 * write and commit.
 */
#include "output_sink.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "platform.h"

namespace init_bicluster {

const char* describe_outcome(int outcome) {
  switch (outcome) {
    case k_path_changed:
      return "another program changed the path during the run";
    case k_lock_held:
      return "another program holds a lock on the file";
    default:
      // Any other value is taken as an errno value.
      return std::strerror(outcome);
  }
}

file_sink::file_sink(std::unique_ptr<output_file> file) : file_(std::move(file)) {}

std::unique_ptr<file_sink> file_sink::open(const std::string& path, int* error,
                                           std::function<bool()> should_stop) {
  std::unique_ptr<output_file> file = open_output_file(path, error, std::move(should_stop));
  if (file == nullptr) return nullptr;
  // A failed allocation gives null with ENOMEM rather than throwing. The unowned file is then
  // destroyed before any commit, so the path stays as it was.
  std::unique_ptr<file_sink> sink(new (std::nothrow) file_sink(std::move(file)));
  if (sink == nullptr) *error = ENOMEM;
  return sink;
}

file_sink::~file_sink() = default;

int file_sink::write(std::string_view bytes) { return file_->write(bytes); }

int file_sink::close() { return file_->commit(); }

}  // namespace init_bicluster
