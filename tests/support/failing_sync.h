#pragma once
// Makes the disk refuse what the file code asks of it, as a failing disk or a
// network filesystem does, for as long as the object lives: FailingSync makes
// fsync fail with EIO, FailingRename makes the rename fail with EIO.
#include "platform/posix/Sync.h"

#include <cerrno>

namespace support {

struct FailingSync {
    FailingSync() {
        previous = platform::posix::set_sync_function([](int) {
            errno = EIO;
            return -1;
        });
    }
    ~FailingSync() { platform::posix::set_sync_function(previous); }
    FailingSync(const FailingSync&) = delete;
    FailingSync& operator=(const FailingSync&) = delete;
    platform::posix::Sync_function previous;
};

struct FailingRename {
    FailingRename() {
        previous = platform::posix::set_rename_function([](const char*, const char*) {
            errno = EIO;
            return -1;
        });
    }
    ~FailingRename() { platform::posix::set_rename_function(previous); }
    FailingRename(const FailingRename&) = delete;
    FailingRename& operator=(const FailingRename&) = delete;
    platform::posix::Rename_function previous;
};

} // namespace support
