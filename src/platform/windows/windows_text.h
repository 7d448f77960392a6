// What the Windows layer's files share: paths as the system takes them
// (UTF-16) and the system's error codes as errno values.
#ifndef INIT_BICLUSTER_PLATFORM_WINDOWS_WINDOWS_TEXT_H_
#define INIT_BICLUSTER_PLATFORM_WINDOWS_WINDOWS_TEXT_H_

#include <string>

namespace init_bicluster {

// `text`, UTF-8, as UTF-16 in `*wide`. Returns false, and leaves `*wide`
// empty, when `text` is not UTF-8 or holds a zero byte. Requires a non-null
// `wide`.
bool to_wide_text(const std::string& text, std::wstring* wide);

// `wide`, UTF-16, as UTF-8; a lone surrogate becomes U+FFFD.
std::string to_utf8_text(const std::wstring& wide);

// The errno value that says what the system's error code `code` (from
// GetLastError) says, so that messages read as they do on other systems;
// EIO for a code that has none.
int errno_of_system_error(unsigned long code);

}  // namespace init_bicluster

#endif  // INIT_BICLUSTER_PLATFORM_WINDOWS_WINDOWS_TEXT_H_
