// Destinations for the bytes of a bicluster file.
#ifndef INIT_BICLUSTER_OUTPUT_SINK_H_
#define INIT_BICLUSTER_OUTPUT_SINK_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace init_bicluster {

// The failures of a file sink that are the library's own, not the system's,
// returned where an errno value would be: errno values are positive, these
// negative. The path no longer names the file the run opened or checked
// (another program renamed, replaced or made it during the run).
inline constexpr int k_path_changed = -1;
// Another program holds the lock of the file, which is written in place.
inline constexpr int k_lock_held = -2;

// What `outcome`, a failure of a sink, means in words: the library's own
// for its outcomes ("another program changed the path during the run",
// "another program holds a lock on the file"), the system's (strerror) for
// an errno value. The text stays valid until the next call.
const char* describe_outcome(int outcome);

// Takes bytes in order. A sink reports a failure once; the writer calls it no
// more after that.
class output_sink {
 public:
  virtual ~output_sink() = default;

  // Writes all of `bytes`. Returns 0, or the errno value of the failure (or
  // one of the library's outcomes above).
  virtual int write(std::string_view bytes) = 0;

  // Ends the output once every byte is written; a sink that holds a resource
  // releases it here. Returns 0, or the errno value of the failure (or one
  // of the library's outcomes). Requires
  // that it was not called before.
  virtual int close() { return 0; }
};

class output_file;

// Writes to a file it opened and owns. A regular file, new or old, is
// written as a new file beside it, which takes its place only when `close`
// succeeds, so that a reader never sees part of a file, and a run that fails
// or is killed leaves the path as it was. The new file carries the old one's
// owner, group, mode (and on Linux its extended attributes and inode flags)
// as they are when it takes the old one's place; where the runner may not
// give it those, the path is written in place, under a lock that keeps other
// runs out. What each system keeps is in docs/library.md.
class file_sink final : public output_sink {
 public:
  // Opens `path` for writing, refusing exactly what fopen(path, "w") refuses
  // (fs.protected_regular and fs.protected_fifos also for root). A symbolic
  // link is followed to the file it names. A new path gets mode 0666 less
  // the umask. Returns null, with the errno value in `*error`, when that
  // fails. When a check of the path fails, the new file cannot be made or
  // labelled for want of a resource (descriptors, inodes, space, quota,
  // memory), the path no longer names what was opened (k_path_changed) or
  // another holds the lock of a file written in place (k_lock_held), returns
  // a sink whose every call fails with that value, and the old file stays.
  // A signal that interrupts a wait of the open (a FIFO without a reader)
  // or of a write (a full pipe) calls `should_stop`, when given: true ends
  // the wait, and the open returns null with ECANCELED, or the write
  // returns ECANCELED, leaving the path as it was; false, and an empty
  // function, resume the wait. A binding passes one that looks for the
  // user's interrupt; the library handles no signal itself. Requires a
  // non-null `error`.
  static std::unique_ptr<file_sink> open(const std::string& path, int* error,
                                         std::function<bool()> should_stop = {});

  file_sink(const file_sink&) = delete;
  file_sink& operator=(const file_sink&) = delete;

  // Unless `close` ran: closes the file, and leaves the old file as it was.
  ~file_sink() override;

  // Writes all of `bytes`, resuming after interruptions and short writes.
  int write(std::string_view bytes) override;

  // Closes the file and puts it in the place of the path. Returns 0, or the
  // errno value when that fails (a delayed write error on some file
  // systems, a shortage, k_path_changed when another program put a different
  // file at the path during the run, or moved the file written in place,
  // k_lock_held when another kept the old file locked), and then the path is
  // as it was, unless the file was written in place. Requires that it was
  // not called before.
  int close() override;

 private:
  explicit file_sink(std::unique_ptr<output_file> file);

  // The file of the run, from the library's layer for this system.
  std::unique_ptr<output_file> file_;
};

// Collects everything written into a string; for tests and in-memory use.
class string_sink final : public output_sink {
 public:
  // Appends `bytes` to `text()`. Never fails.
  int write(std::string_view bytes) override {
    text_.append(bytes);
    return 0;
  }

  // Everything written so far.
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace init_bicluster

#endif  // INIT_BICLUSTER_OUTPUT_SINK_H_
