#pragma once
// Windows only: the call that puts a file's data on the disk, replaceable so that a test can
// make it fail as a failing disk or a network share does.
namespace platform::windows {

// Takes the file's HANDLE; returns false with the reason in GetLastError().
using Flush_function = bool (*)(void* Handle);
// Returns the call in use before; nullptr puts back FlushFileBuffers.
Flush_function set_flush_function(Flush_function Flush);

} // namespace platform::windows
