// The output file on Linux: replaced whole by a new file that takes the old
// one's identity, or written in place under a lock where it cannot be
// (replacement.h tells which).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "file_checks.h"
#include "file_io.h"
#include "output_sink.h"
#include "platform.h"
#include "replacement.h"

namespace init_bicluster {

namespace {

// The library's outcome for an errno value of this layer: ESTALE and
// ETXTBSY are how the checks say that the path changed and that another
// holds the lock.
int outcome_of(int error) {
  return error == ESTALE ? k_path_changed : error == ETXTBSY ? k_lock_held : error;
}

class linux_output_file final : public output_file {
 public:
  // Takes over the descriptors of `plan` (none are left in it).
  linux_output_file(output_plan& plan, std::unique_ptr<replacement> replacing,
                    stop_check should_stop)
      : descriptor_(plan.descriptor),
        folder_(plan.folder),
        name_(std::move(plan.name)),
        replacement_(std::move(replacing)),
        failure_(plan.how == output_plan::way::fail ? outcome_of(plan.error) : 0),
        should_stop_(std::move(should_stop)) {
    plan.descriptor = -1;
    plan.folder = -1;
  }
  linux_output_file(const linux_output_file&) = delete;
  linux_output_file& operator=(const linux_output_file&) = delete;

  ~linux_output_file() override {
    if (descriptor_ >= 0) ::close(descriptor_);
    if (folder_ >= 0) ::close(folder_);
  }

  int write(std::string_view bytes) override {
    if (failure_ != 0) return failure_;
    return outcome_of(replacement_ ? replacement_->write(bytes, should_stop_)
                                   : write_all(descriptor_, bytes, ::write, should_stop_));
  }

  int commit() override {
    if (failure_ != 0) return failure_;
    if (replacement_) {
      const int error = replacement_->commit();
      replacement_.reset();
      return outcome_of(error);
    }
    // A file moved away during the run does not hold the run at the path.
    int error = 0;
    if (folder_ >= 0) {
      struct stat named;
      error = is_still_named(folder_, name_, descriptor_, &named);
      ::close(folder_);
      folder_ = -1;
    }
    const int descriptor = descriptor_;
    descriptor_ = -1;
    // On Linux the descriptor is released even when close reports EINTR, so
    // it must not be closed again; a retry could close another thread's file.
    if (::close(descriptor) != 0 && errno != EINTR && error == 0) error = errno;
    return outcome_of(error);
  }

 private:
  // The file written in place; -1 when a replacement is written.
  int descriptor_;
  // The folder and the name that named the file written in place when it
  // was checked; -1 when there are none.
  int folder_;
  std::string name_;
  std::unique_ptr<replacement> replacement_;
  // What every call returns, when no file could be made.
  int failure_;
  // Asked when a signal interrupts a write; may be empty.
  stop_check should_stop_;
};

}  // namespace

std::unique_ptr<output_file> open_output_file(const std::string& path, int* error,
                                              stop_check should_stop) {
  output_plan plan = plan_output(path, should_stop);
  std::unique_ptr<replacement> replacing;
  if (plan.how == output_plan::way::refuse) {
    *error = plan.error;
    return nullptr;
  }
  if (plan.how == output_plan::way::replace) {
    replacing.reset(new (std::nothrow) replacement(std::move(plan.replacing)));
    if (replacing == nullptr) {
      *error = ENOMEM;
      return nullptr;
    }
  }
  std::unique_ptr<output_file> file(
      new (std::nothrow) linux_output_file(plan, std::move(replacing), std::move(should_stop)));
  if (file == nullptr) {
    *error = ENOMEM;
    if (plan.descriptor >= 0) ::close(plan.descriptor);
    if (plan.folder >= 0) ::close(plan.folder);
  }
  return file;
}

}  // namespace init_bicluster
