#pragma once
// Makes the disk refuse to confirm a file's data (fsync fails with EIO), as a
// failing disk or a network filesystem does, for as long as it lives.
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

} // namespace support
