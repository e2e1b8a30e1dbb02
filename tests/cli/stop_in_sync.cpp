// tavro-zedi-cli with a disk that is slow to confirm a file: Ctrl-C arrives
// while the data is being synced, every time, so that a test can see what an
// interrupted write leaves beside its target.
#include "platform/posix/Sync.h"

#include <signal.h>
#include <unistd.h>

namespace {

const bool planted = (platform::posix::set_sync_function([](int Fd) {
                          ::raise(SIGINT);
                          return ::fsync(Fd);
                      }),
                      true);

} // namespace
