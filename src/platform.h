// What a run needs of the system it runs on, and all of it: an output file
// that takes the place of a path whole, zeroed memory for the tables of rows,
// input files to read, and the process's arguments and standard streams.
// Each system has one implementation of it, under src/platform/ (linux;
// posix, for macOS and the BSDs; windows), chosen when the library is
// configured; nothing outside those folders names a system call. Failures are
// errno values, or the library's own outcomes of output_sink.h.
#ifndef INIT_BICLUSTER_PLATFORM_H_
#define INIT_BICLUSTER_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace init_bicluster {

// Asked when a signal interrupts a call that waits (EINTR): true ends the
// wait with ECANCELED, false (and an empty function) resumes it.
using stop_check = std::function<bool()>;

// An output path open for one run. Destroying it before a `commit` abandons
// the run: the path stays as it was (but for a file the system can only
// write in place) and nothing is left beside it.
class output_file {
 public:
  virtual ~output_file() = default;

  // Writes all of `bytes`, resuming after interruptions and short writes
  // unless the stop check given to the open says otherwise (ECANCELED).
  // Returns 0, an errno value, or one of the library's outcomes.
  virtual int write(std::string_view bytes) = 0;

  // Ends the run: puts the new file in the place of the path, or finishes
  // the file written in place. Returns 0, an errno value, or one of the
  // library's outcomes (k_path_changed, k_lock_held), and then the path is
  // as it was unless it was written in place. Requires that it was not
  // called before.
  virtual int commit() = 0;
};

// Opens `path` for one run, before anything is drawn. Returns null, with
// the errno value in `*error`, when the path is refused as an open of it for
// writing would refuse it. When the run cannot be made without losing the
// old file (a check or a resource failed, the path changed, another holds
// its lock), returns a file whose every call fails with that value. What is
// kept of the old file, and what is refused, is the system's to say: the
// manual page's table tells it. `should_stop` (may be empty) is asked when
// a signal interrupts a wait of the open or of a write. Requires a non-null
// `error`.
std::unique_ptr<output_file> open_output_file(const std::string& path, int* error,
                                              stop_check should_stop);

// At least `size` bytes of zeroed memory whose pages the system provides on
// first touch where it can; on huge pages when `huge_pages` and the system
// has them. Null when it cannot be had.
void* allocate_zeroed(std::size_t size, bool huge_pages);

// Makes `memory`, `size` bytes from allocate_zeroed or grow_zeroed, hold
// `new_size` bytes, the new ones zeroed; it may move. Returns the memory, or
// null when it cannot grow, and then `memory` is as it was. Requires
// `new_size` > `size`.
void* grow_zeroed(void* memory, std::size_t size, std::size_t new_size);

// Gives back `memory` of `size` bytes from allocate_zeroed or grow_zeroed.
// Does nothing for null.
void release_zeroed(void* memory, std::size_t size);

// The size of the huge pages the system backs anonymous memory with, or 0
// when it has none or does not tell (they are only an advice then).
std::size_t huge_page_size();

// Asks the system to back the whole huge pages within [begin, begin + size)
// of memory with huge pages: memory written once from end to end costs a
// fault per small page otherwise. Only an advice; requires memory the caller
// owns.
void ask_for_huge_pages(void* begin, std::size_t size);

// Opens the file at `path` for reading. Returns its descriptor, or -1 with
// the errno value in `*error`. Requires a non-null `error`.
int open_input_file(const std::string& path, int* error);

// The size of the input open at `descriptor` when it is a regular file that
// is not empty, else -1: a regular file is read as long as it was when it
// was opened.
int64_t input_file_size(int descriptor);

// Reads up to `size` bytes of the input open at `descriptor` into `buffer`,
// waiting for them; a signal that interrupts the wait asks `should_stop`
// (may be empty), and true ends the read with ECANCELED. Returns how many
// were read, 0 at the end, or -1 with the errno value in `*error`.
int64_t read_input(int descriptor, char* buffer, std::size_t size, const stop_check& should_stop,
                   int* error);

// Closes an input opened by open_input_file.
void close_input_file(int descriptor);

// Sets the process up before a run, so that no failure can touch the wrong
// file or end the run without a word: a standard stream that is closed is
// opened on the null device, so that no file the run opens takes its place;
// a file-size limit is reported as a failed write; and the standard streams
// carry bytes as they are written (no line ends translated).
void prepare_process();

// The process's arguments as UTF-8 strings: `argv` itself where the system
// passes bytes; read again from the system where it passes other text (on
// Windows, UTF-16), so that every file name reaches the run. Requires the
// `argc` and `argv` that main was given.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace init_bicluster

#endif  // INIT_BICLUSTER_PLATFORM_H_
