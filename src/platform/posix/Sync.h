#pragma once
// Linux only: the calls that put a file's data on the disk and give it its name, replaceable
// so that a test can make them fail as a full or failing disk, or a network filesystem, does.
namespace platform::posix {

using Sync_function = int (*)(int fd);
// Returns the call in use before; nullptr puts back ::fsync.
Sync_function set_sync_function(Sync_function sync);

using Rename_function = int (*)(const char* From, const char* To);
// Returns the call in use before; nullptr puts back ::rename.
Rename_function set_rename_function(Rename_function Rename);

} // namespace platform::posix
