#pragma once
// Writes on raw file descriptors, for the files and terminals of this folder.

#include <string_view>

namespace platform::consent {

// Writes every byte of `bytes` to `fd`, continuing after short writes and
// interruptions; false (with errno set) when the descriptor fails.
bool writeAll(int fd, std::string_view bytes);

}  // namespace platform::consent
