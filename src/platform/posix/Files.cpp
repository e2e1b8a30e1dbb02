#include "platform/Files.h"

#include "platform/posix/Sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace platform {

namespace {

std::atomic<posix::Sync_function> sync_function{nullptr};
std::atomic<posix::Rename_function> rename_function{nullptr};

int sync_fd(int fd) {
    const posix::Sync_function sync = sync_function.load();
    return sync != nullptr ? sync(fd) : ::fsync(fd);
}

int rename_file(const std::string& from, const std::string& to) {
    const posix::Rename_function rename = rename_function.load();
    return rename != nullptr ? rename(from.c_str(), to.c_str())
                             : ::rename(from.c_str(), to.c_str());
}

std::string errno_text(int error) {
    return std::strerror(error);
}

[[noreturn]] void fail(const std::string& reason) {
    throw std::runtime_error(reason);
}

std::string larger_than(std::size_t max_bytes) {
    if (max_bytes > 0 && max_bytes % (1024 * 1024) == 0)
        return "larger than " + std::to_string(max_bytes / (1024 * 1024)) + " MiB";
    if (max_bytes > 0 && max_bytes % 1024 == 0)
        return "larger than " + std::to_string(max_bytes / 1024) + " KiB";
    return "larger than " + std::to_string(max_bytes) + " bytes";
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The kernel follows a link in a folder that everyone may write to and that keeps each entry
// its owner's (sticky, as /tmp) only when the link is the follower's own or the folder owner's
// (fs.protected_symlinks): another user cannot aim a name there at a file of ours. The links
// of an output path are followed here, not by the kernel, so the rule is applied here, on the
// folder that holds the link.
void check_link_may_be_followed(const std::string& link, const struct stat& link_info) {
    struct stat dir {};
    if (::stat(folder_of(link).c_str(), &dir) != 0) fail(errno_text(errno));
    const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
    if (shared && link_info.st_uid != ::geteuid() && link_info.st_uid != dir.st_uid)
        fail(link + " is another user's link in a folder open to everyone; it is not followed");
}

// The file a write to `path` means: a symlink (also a chain, also one whose target does not
// exist yet) is followed to its target; a target that exists must be a regular file.
std::string write_target(const std::string& path) {
    if (path.empty()) fail("no file named");
    std::string at = path;
    for (int hops = 0;; ++hops) {
        struct stat info {};
        if (::lstat(at.c_str(), &info) != 0) {
            if (errno == ENOENT) return at; // created there
            fail(errno_text(errno));
        }
        if (S_ISREG(info.st_mode)) return at;
        if (S_ISDIR(info.st_mode)) fail("a folder, not a file");
        if (!S_ISLNK(info.st_mode)) fail("not a regular file");
        if (hops >= 40) fail(errno_text(ELOOP));
        check_link_may_be_followed(at, info);
        std::string link(size_t(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
        if (n < 0) fail(errno_text(errno));
        link.resize(size_t(n));
        at = !link.empty() && link.front() == '/' ? link : folder_of(at) + "/" + link;
    }
}

// A file already at the target is replaced only as the shell's ">" would write it: not when
// its permissions forbid it (a reference kept read-only, r--r--r--, is refused even to root,
// whom the kernel would let through), and not another user's file in a folder that keeps
// each file its owner's (sticky, as /tmp), where the rename would take it from them.
void check_replaceable(const std::string& target) {
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) != 0) {
        if (errno == ENOENT) return;
        fail(errno_text(errno));
    }
    if ((existing.st_mode & 0222) == 0) fail("read-only: its permissions let nobody write it");
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) fail(errno_text(errno));
    struct stat dir {};
    if (::stat(folder_of(target).c_str(), &dir) != 0) fail(errno_text(errno));
    if ((dir.st_mode & S_ISVTX) != 0 && existing.st_uid != ::geteuid() && dir.st_uid != ::geteuid())
        fail(target + " belongs to another user in a folder that keeps it theirs; "
                      "choose another name");
}

// The mode a new file of this program gets: what the umask leaves of rw-rw-rw-.
mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool write_all(int fd, std::string_view bytes, int& error) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

// After a rename the folder's entry reaches the disk only with the folder; best effort, the
// file itself is already safe.
void sync_folder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    sync_fd(fd);
    ::close(fd);
}

class Posix_growing_file final : public Growing_file {
public:
    Posix_growing_file(std::string target, std::string partial, int fd)
        : target_(std::move(target)), partial_(std::move(partial)), fd_(fd) {}
    ~Posix_growing_file() override {
        if (fd_ >= 0) ::close(fd_); // the rows stay in the .partial file
    }

    void append(std::string_view bytes) override {
        if (fd_ < 0) fail("the file is closed");
        int error = 0;
        if (!write_all(fd_, bytes, error)) {
            // Only whole appends count: a part written before the failure goes again.
            if (::ftruncate(fd_, length_) == 0) ::lseek(fd_, length_, SEEK_SET);
            fail(errno_text(error));
        }
        length_ += off_t(bytes.size());
        // A file removed meanwhile (or its folder) takes writes into a file nobody will ever
        // find.
        struct stat info {};
        if (::fstat(fd_, &info) == 0 && info.st_nlink == 0) fail("the file was removed");
    }

    Finish_result finish() override {
        Finish_result result;
        result.path = partial_;
        if (fd_ < 0) {
            result.error = "the file was finished before";
            return result;
        }
        if (sync_fd(fd_) != 0)
            result.warnings.push_back("the rows may not all be on the disk yet (" +
                                      errno_text(errno) + ")");
        struct stat info {};
        const bool known = ::fstat(fd_, &info) == 0;
        const bool removed = known && info.st_nlink == 0;
        if (::close(fd_) != 0 && result.warnings.empty())
            result.warnings.push_back("the rows may not all be on the disk yet (" +
                                      errno_text(errno) + ")");
        fd_ = -1;
        if (removed) {
            result.path.clear();
            result.error = "the file was removed";
            return result;
        }
        // A recording that took nothing replaces nothing: an older file of that name stays as
        // it was, and the empty .partial goes (only the very file this run made).
        if (length_ == 0) {
            struct stat now {};
            if (known && ::lstat(partial_.c_str(), &now) == 0 && now.st_ino == info.st_ino &&
                now.st_dev == info.st_dev && now.st_size == 0)
                ::unlink(partial_.c_str());
            else
                result.warnings.push_back(partial_ + " is no longer the file this run made; "
                                                     "it is left as it is");
            struct stat target {};
            result.path.clear();
            result.error = ::lstat(target_.c_str(), &target) == 0
                               ? "nothing was recorded; " + target_ + " is as it was"
                               : "nothing was recorded; no file was made";
            return result;
        }
        // Checked again: the target may have become a folder or a device meanwhile, and a
        // rename would then fail or replace it.
        struct stat target {};
        if (::lstat(target_.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
            result.error =
                std::string(S_ISDIR(target.st_mode) ? "a folder" : "something not a regular file") +
                " now stands at " + target_ + "; the rows are in " + partial_;
            return result;
        }
        if (rename_file(partial_, target_) != 0) {
            result.error = "cannot give the rows the name " + target_ + " (" + errno_text(errno) +
                           "); they are in " + partial_;
            return result;
        }
        sync_folder(folder_of(target_));
        result.path = target_;
        result.renamed = true;
        return result;
    }

    const std::string& partial_path() const override { return partial_; }
    const std::string& target_path() const override { return target_; }

private:
    std::string target_;
    std::string partial_;
    int fd_;
    off_t length_ = 0;
};

} // namespace

namespace posix {

Sync_function set_sync_function(Sync_function sync) {
    return sync_function.exchange(sync);
}

Rename_function set_rename_function(Rename_function Rename) {
    return rename_function.exchange(Rename);
}

} // namespace posix

void write_file_atomic(const std::string& path, std::string_view bytes) {
    const std::string target = write_target(path);
    check_replaceable(target);
    const std::string folder = folder_of(target);
    // A dot file beside the target: the rename stays in one folder, so it is atomic.
    std::string temp = folder + "/." + name_of(target) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) fail(errno_text(errno));
    // Gone on every way out but the rename, an exception included; a stop asked for meanwhile
    // (Ctrl-C) lets this write end first, so it never leaves the file behind.
    struct Temporary {
        const std::string& path;
        bool renamed = false;
        ~Temporary() {
            if (!renamed) ::unlink(path.c_str());
        }
    } temporary{temp};
    // The replacement keeps the old file's permissions; a new file gets the usual ones
    // (mkstemp makes it private).
    struct stat old {};
    ::fchmod(fd, ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : new_file_mode());
    int error = 0;
    std::string reason;
    if (!write_all(fd, bytes, error))
        reason = errno_text(error);
    else if (sync_fd(fd) != 0)
        reason = errno_text(errno);
    if (::close(fd) != 0 && reason.empty()) reason = errno_text(errno);
    if (reason.empty()) {
        if (rename_file(temp, target) == 0)
            temporary.renamed = true;
        else
            reason = errno_text(errno);
    }
    if (!reason.empty()) fail(reason);
    sync_folder(folder);
}

std::string read_file(const std::string& path, std::size_t max_bytes) {
    using Kind = File_error::Kind;
    // Non-blocking, so that a FIFO or a device put at the path does not hang the reader; the
    // type is then checked on what was opened, not on the name, which may change meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) throw File_error(Kind::No_such_file, "no such file");
        throw File_error(Kind::Other, errno_text(errno));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        throw File_error(Kind::Other, errno_text(error));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        throw File_error(Kind::Not_regular,
                         S_ISDIR(info.st_mode) ? "a folder, not a file" : "not a regular file");
    }
    if (uint64_t(info.st_size) > max_bytes) {
        ::close(fd);
        throw File_error(Kind::Too_large, larger_than(max_bytes));
    }
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            throw File_error(Kind::Other, errno_text(error));
        }
        if (n == 0) break;
        text.append(buffer, size_t(n));
        // Checked again as it is read: the file may grow meanwhile.
        if (text.size() > max_bytes) {
            ::close(fd);
            throw File_error(Kind::Too_large, larger_than(max_bytes));
        }
    }
    ::close(fd);
    return text;
}

std::unique_ptr<Growing_file> Growing_file::open(const std::string& path) {
    const std::string target = write_target(path);
    const std::string folder = folder_of(target);
    // Checked now rather than at the end, when the rows could no longer get their name: the
    // folder must take a new name, and the file there must be one this run may replace.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) fail(errno_text(errno));
    check_replaceable(target);
    const std::string partial = target + ".partial";
    // Never over an earlier .partial: it holds the rows of a recording that did not end.
    const int fd = ::open(partial.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            fail(partial + " already exists (the rows of an earlier recording?); "
                           "move it away or choose another name");
        fail(errno_text(errno));
    }
    return std::make_unique<Posix_growing_file>(target, partial, fd);
}

} // namespace platform
