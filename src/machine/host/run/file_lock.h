// An advisory lock on a file for as long as the process holds it, so that two
// runs never use the same file at once (the virtual TI-86's memory file).
#pragma once

#include <string>

namespace machine {

// Opens path (created empty when missing) and locks it exclusively, trying
// for at most wait_ms. Returns the descriptor that holds the lock, or -1 with
// errno set (EWOULDBLOCK: another program held it all that time; EINVAL: path
// names something other than a regular file, which is left as it was).
int LockFile(const std::string& path, int wait_ms);
// Whether the lock held through fd is still on the file path names: a file
// replaced by a rename is a new file, unlocked.
bool LocksFile(int fd, const std::string& path);

}  // namespace machine
