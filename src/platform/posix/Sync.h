#pragma once
// Linux only: the call that puts a file's data on the disk, replaceable so that a test can
// make it fail as a full or failing disk, or a network filesystem, does.
namespace platform::posix {

using Sync_function = int (*)(int fd);
// Returns the call in use before; nullptr puts back ::fsync.
Sync_function set_sync_function(Sync_function sync);

} // namespace platform::posix
