/*
 * Reads whole files up to a size limit and writes files so that the final name receives only
 * finished content. Both kinds of write first resolve the path to a regular file or a free name,
 * refusing devices and folders, then fill a second file beside the target, flush it, close it and
 * move it over the target. A one-shot write deletes its temporary file on failure, while a growing
 * file keeps its rows under a .partial name until it is finished. The flush call they share can be
 * replaced at run time.
 */
#include "platform/Files.h"

#include "platform/windows/Flush.h"
#include "platform/windows/Wide.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cwctype>
#include <stdexcept>

namespace platform {

namespace {

using windows::error_text;
using windows::narrow;
using windows::widen;

// Refusals on the writing side leave through here as text alone, while read_file throws File_error
// with a kind. Being noreturn, it can also end a function that must return a value.
[[noreturn]] void fail(const std::string& reason) {
    throw std::runtime_error(reason);
}

// Null stands for FlushFileBuffers. Atomic, because it may be exchanged while another thread is
// flushing.
std::atomic<windows::Flush_function> flush_function{nullptr};

bool flush(HANDLE handle) {
    // Loaded once, so that an exchange between the test and the call cannot lead to a call through
    // null.
    const windows::Flush_function replaced = flush_function.load();
    return replaced != nullptr ? replaced(handle) : FlushFileBuffers(handle) != 0;
}

// Names the limit in the largest unit that divides it exactly: 2097152 gives "2 MiB", 2048 gives
// "2 KiB", 1536 stays "1536 bytes". Zero divides by everything, hence the extra test that sends it
// to bytes.
std::string larger_than(std::size_t max_bytes) {
    if (max_bytes > 0 && max_bytes % (1024 * 1024) == 0)
        return "larger than " + std::to_string(max_bytes / (1024 * 1024)) + " MiB";
    if (max_bytes > 0 && max_bytes % 1024 == 0)
        return "larger than " + std::to_string(max_bytes / 1024) + " KiB";
    return "larger than " + std::to_string(max_bytes) + " bytes";
}

bool separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// The result must name the same folder the path is in: "notes.txt" gives ".", "C:notes.txt" gives
// "C:." (the drive's current folder), "C:\notes.txt" gives "C:\" and "C:\a\b.txt" gives "C:\a".
// The root keeps its separator, since "C:" alone would mean the drive's current folder.
std::wstring folder_of(const std::wstring& path) {
    const std::size_t cut = path.find_last_of(L"\\/:");
    if (cut == std::wstring::npos) return L".";
    if (path[cut] == L':') return path.substr(0, cut + 1) + L".";
    if (cut == 0 || (cut == 2 && path[1] == L':')) return path.substr(0, cut + 1);
    return path.substr(0, cut);
}

// Cuts at the same characters as folder_of, so the two halves fit together; a path ending in a
// separator gives an empty name.
std::wstring name_of(const std::wstring& path) {
    const std::size_t cut = path.find_last_of(L"\\/:");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

// Names Windows takes for devices in any folder ("NUL", "com5.txt", "CON "), paths into the
// device namespace ("\\.\COM5"), and any name with a colon but a drive letter's ("COM6:",
// "NUL:", "notes.txt:stream"): opening one would reach a device, perhaps another program's
// port, or a hidden stream, instead of a file.
bool names_a_device(const std::wstring& path) {
    std::size_t rest = 0; // where the part after a drive or device prefix begins
    if (path.size() >= 4 && separator(path[0]) && separator(path[1]) &&
        (path[2] == L'.' || path[2] == L'?') && separator(path[3])) {
        // Of the prefixed forms only "\\?\C:\..." passes as a file path: the letter is at index 4,
        // its colon at 5, a separator at 6. Every other "\\?\" or "\\.\" path counts as a device.
        const bool drive_path = path[2] == L'?' && path.size() >= 7 && path[5] == L':' &&
                                separator(path[6]) && std::iswalpha(path[4]);
        if (!drive_path) return true;
        rest = 6;
    } else if (path.size() >= 2 && path[1] == L':' && std::iswalpha(path[0])) {
        rest = 2;
    }
    // The search starts after the drive's own colon, so "C:\a.txt" passes and "C:\a.txt:stream"
    // does not.
    if (path.find(L':', rest) != std::wstring::npos) return true;
    std::wstring base = name_of(path);
    // Cut at the first dot, then stripped of trailing spaces and put in upper case: "con .txt"
    // becomes "CON". The order matters, as the space only comes to the end once the extension is
    // gone.
    base = base.substr(0, base.find(L'.'));
    while (!base.empty() && base.back() == L' ')
        base.pop_back();
    for (wchar_t& c : base)
        c = wchar_t(std::towupper(c));
    static const wchar_t* const devices[] = {L"CON",    L"PRN",     L"AUX",   L"NUL",
                                             L"CONIN$", L"CONOUT$", L"CLOCK$"};
    for (const wchar_t* device : devices)
        if (base == device) return true;
    // Only one digit can follow, so "COM10" is an ordinary file name here. Windows also reserves
    // the superscript digits one, two and three, which are the three escapes.
    return base.size() == 4 && (base.starts_with(L"COM") || base.starts_with(L"LPT")) &&
           ((base[3] >= L'0' && base[3] <= L'9') || base[3] == L'\u00b9' || base[3] == L'\u00b2' ||
            base[3] == L'\u00b3');
}

// The device check has to come before any call that opens the path or asks for its attributes, as
// those would already reach the device.
std::wstring file_path(const std::string& path) {
    if (path.empty()) fail("no file named");
    std::wstring wide = widen(path, "the file name");
    if (names_a_device(wide)) fail("not a regular file");
    return wide;
}

// What a link points at, as a path the wide calls take ("\\?\C:\..." shortened to "C:\...").
std::wstring final_path(HANDLE handle) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        // On success the count leaves out the terminating null and is below the buffer's size;
        // when the buffer is too small it is the size needed, null included. The loop asks again
        // because the path may have grown between two calls.
        const DWORD n = GetFinalPathNameByHandleW(handle, buffer.data(), DWORD(buffer.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) fail(error_text(GetLastError()));
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(n + 1);
    }
    // Only the drive form loses its prefix. A share comes back as "\\?\UNC\..." and keeps it,
    // because cutting four characters there would leave no valid path.
    if (buffer.starts_with(L"\\\\?\\") && buffer.size() >= 7 && buffer[5] == L':')
        buffer.erase(0, 4);
    return buffer;
}

// The file a write to `path` means: a symbolic link is followed to its target; a target that
// exists must be a regular file.
std::wstring write_target(const std::string& path) {
    const std::wstring wide = file_path(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // Only a missing file means a new one. A missing folder reports ERROR_PATH_NOT_FOUND and
        // fails, so no folders are created.
        if (error == ERROR_FILE_NOT_FOUND) return wide; // created there
        fail(error_text(error));
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) fail("a folder, not a file");
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // A file kept read-only (its attribute, or r--r--r-- on a share) is refused, as the
        // console's copy refuses it.
        if (attributes & FILE_ATTRIBUTE_READONLY)
            fail("read-only: its attributes forbid writing it");
        return wide;
    }
    // Without FILE_FLAG_OPEN_REPARSE_POINT the open follows the link, so the handle and all that
    // is asked of it concern the target. Access 0 is enough to query it, and backup semantics lets
    // a folder open so that it can be refused by name below.
    HANDLE link =
        CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (link == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            fail("a link to a file that does not exist");
        fail(error_text(error));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(link, &info) != 0;
    const bool disk = GetFileType(link) == FILE_TYPE_DISK;
    std::wstring target;
    // final_path throws on failure, and a plain HANDLE has no destructor to close it.
    try {
        target = final_path(link);
    } catch (...) {
        CloseHandle(link);
        throw;
    }
    CloseHandle(link);
    if (!known || !disk) fail("not a regular file");
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) fail("a folder, not a file");
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        fail("read-only: its attributes forbid writing it");
    // The resolved path is returned so that the later move replaces the target's content and the
    // link itself stays.
    return target;
}

// Sets error only when it returns false; by then part of the bytes may be in the file, and the
// caller decides what becomes of them.
bool write_all(HANDLE handle, std::string_view bytes, DWORD& error) {
    while (!bytes.empty()) {
        // WriteFile takes a 32-bit count, so a larger view goes out in pieces of at most 1 MiB.
        const DWORD chunk = DWORD(std::min<std::size_t>(bytes.size(), 1u << 20));
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) {
            error = GetLastError();
            return false;
        }
        // A write that succeeds with nothing written would repeat forever, so it is turned into an
        // error.
        if (written == 0) {
            error = ERROR_WRITE_FAULT;
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

// A fresh temporary name beside the target; CREATE_NEW makes a name taken meanwhile fail
// rather than be reused.
HANDLE create_temporary(const std::wstring& target, std::wstring& temp) {
    // Shared by all threads, so two writes in this process never draw the same number until it
    // wraps. For C:\data\log.csv in process 1234 a name looks like
    // C:\data\.log.csv.1234-0-56789.tmp.
    static std::atomic<unsigned> counter{0};
    const std::wstring folder = folder_of(target);
    const std::wstring prefix =
        (separator(folder.back()) || folder.back() == L':' ? folder : folder + L"\\") + L"." +
        name_of(target) + L".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = prefix + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(counter.fetch_add(1)) + L"-" +
               std::to_wstring(GetTickCount64() % 100000) + L".tmp";
        // Share mode 0 keeps others from opening the file while it is filled. It also means that
        // the handle must be closed before the file can be moved or deleted.
        HANDLE handle = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) return handle;
        const DWORD error = GetLastError();
        // Only a name already taken is worth another try; a full disk or a refused folder would
        // fail the same way each time.
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) fail(error_text(error));
    }
    fail("no free temporary name beside the file");
}

// Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy,
// which is why both kinds of write put their working file in the target's folder. Write-through
// makes the call return only once the move is on the disk.
constexpr DWORD Replace_flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

// Owns the handle of the .partial file from construction on. An open handle means recording;
// INVALID_HANDLE_VALUE means finished, after which append throws and finish reports an error.
// Calls take no lock, so one thread at a time may use an object.
class Windows_growing_file final : public Growing_file {
public:
    Windows_growing_file(std::wstring target, std::wstring partial, HANDLE handle)
        : wide_target_(std::move(target)), wide_partial_(std::move(partial)),
          target_(narrow(wide_target_)), partial_(narrow(wide_partial_)), handle_(handle) {}
    ~Windows_growing_file() override {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_); // the rows stay in .partial
    }
    Windows_growing_file(const Windows_growing_file&) = delete;
    Windows_growing_file& operator=(const Windows_growing_file&) = delete;

    void append(std::string_view bytes) override {
        if (handle_ == INVALID_HANDLE_VALUE) fail("the file is closed");
        DWORD error = 0;
        if (!write_all(handle_, bytes, error)) {
            // Only whole appends count: a part written before the failure goes again.
            LARGE_INTEGER at{};
            at.QuadPart = length_;
            // If length_ is 100 and 30 of 50 new bytes went out, the file is cut back to 100, so
            // sending the same 50 again leaves no duplicate piece. The error code was saved before
            // these calls could overwrite it.
            if (SetFilePointerEx(handle_, at, nullptr, FILE_BEGIN)) SetEndOfFile(handle_);
            fail(error_text(error));
        }
        length_ += static_cast<long long>(bytes.size());
    }

    // Failures come back in the result, not as exceptions. Its path says where the rows are at
    // each exit: the .partial name until the move succeeds, nothing when no rows were recorded,
    // the target at the end.
    Finish_result finish() override {
        Finish_result result;
        result.path = partial_;
        if (handle_ == INVALID_HANDLE_VALUE) {
            result.error = "the file was finished before";
            return result;
        }
        // A failed flush is only a warning: the rows were accepted by the system, and the move
        // still goes ahead.
        if (!flush(handle_))
            result.warnings.push_back("the rows may not all be on the disk yet (" +
                                      error_text(GetLastError()) + ")");
        // Closed before the move or the delete, since the handle was opened without sharing
        // deletion and would block both.
        CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        // A recording that took nothing replaces nothing: an older file of that name stays as
        // it was, and the empty .partial goes.
        if (length_ == 0) {
            DeleteFileW(wide_partial_.c_str());
            result.path.clear();
            result.error = GetFileAttributesW(wide_target_.c_str()) != INVALID_FILE_ATTRIBUTES
                               ? "nothing was recorded; " + target_ + " is as it was"
                               : "nothing was recorded; no file was made";
            return result;
        }
        // Checked again: the target may have become a folder meanwhile.
        const DWORD attributes = GetFileAttributesW(wide_target_.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            result.error = "a folder now stands at " + target_ + "; the rows are in " + partial_;
            return result;
        }
        // A failed move leaves the .partial file in place, so the message can point to the rows.
        if (!MoveFileExW(wide_partial_.c_str(), wide_target_.c_str(), Replace_flags)) {
            result.error = "cannot give the rows the name " + target_ + " (" +
                           error_text(GetLastError()) + "); they are in " + partial_;
            return result;
        }
        result.path = target_;
        result.renamed = true;
        return result;
    }

    const std::string& partial_path() const override { return partial_; }
    const std::string& target_path() const override { return target_; }

private:
    // The order of declaration matters: members are initialised in this order, and target_ and
    // partial_ are converted from the wide paths, which must be filled first.
    std::wstring wide_target_;
    std::wstring wide_partial_;
    std::string target_;
    std::string partial_;
    HANDLE handle_;
    // Bytes of the appends that succeeded whole; the place a failed append is cut back to, and
    // zero when nothing was recorded.
    long long length_ = 0;
};

} // namespace

namespace windows {

// Hands back the replacement in use before, null if there was none, so a caller can restore it
// afterwards.
Flush_function set_flush_function(Flush_function Flush) {
    return flush_function.exchange(Flush);
}

} // namespace windows

// Until the move, the target keeps its old content or stays absent, whichever step fails. The
// flush precedes the move so that the final name is not given to bytes that exist only in the
// cache.
void write_file_atomic(const std::string& path, std::string_view bytes) {
    const std::wstring target = write_target(path);
    std::wstring temp;
    HANDLE handle = create_temporary(target, temp);
    // Gone on every way out but the rename, an exception included.
    struct Temporary {
        const std::wstring& path;
        bool renamed = false;
        ~Temporary() {
            if (!renamed) DeleteFileW(path.c_str());
        }
    } temporary{temp};
    DWORD error = 0;
    std::string reason;
    if (!write_all(handle, bytes, error))
        reason = error_text(error);
    else if (!flush(handle))
        reason = error_text(GetLastError());
    // Closed whatever happened above, because neither the move nor the deletion in ~Temporary
    // works on a file still open without sharing. The first failure is the one reported.
    if (!CloseHandle(handle) && reason.empty()) reason = error_text(GetLastError());
    if (reason.empty()) {
        if (MoveFileExW(temp.c_str(), target.c_str(), Replace_flags))
            temporary.renamed = true;
        else
            reason = error_text(GetLastError());
    }
    // The throw unwinds through temporary, which deletes the file unless it was renamed.
    if (!reason.empty()) fail(reason);
}

// Does the checks of file_path itself, because each refusal here must carry a File_error kind.
// Nothing is returned in part: any failure closes the handle and throws.
std::string read_file(const std::string& path, std::size_t max_bytes) {
    using Kind = File_error::Kind;
    if (path.empty()) throw File_error(Kind::Other, "no file named");
    std::wstring wide;
    try {
        wide = widen(path, "the file name");
    } catch (const std::runtime_error& e) {
        throw File_error(Kind::Other, e.what());
    }
    if (names_a_device(wide)) throw File_error(Kind::Not_regular, "not a regular file");
    // Backup semantics lets a folder open too, so that it is told apart by its type below.
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            throw File_error(Kind::No_such_file, "no such file");
        throw File_error(Kind::Other, error_text(error));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // Pipes, consoles and other devices that got past the name check are caught here by type,
    // before anything is read from them.
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info)) {
        CloseHandle(handle);
        throw File_error(Kind::Not_regular, "not a regular file");
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        CloseHandle(handle);
        throw File_error(Kind::Not_regular, "a folder, not a file");
    }
    // The size comes in two 32-bit halves: high 1 and low 0 is 4 GiB. A file of exactly max_bytes
    // is accepted, here and in the loop.
    if ((uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow) > max_bytes) {
        CloseHandle(handle);
        throw File_error(Kind::Too_large, larger_than(max_bytes));
    }
    std::string text;
    char buffer[16384];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(handle, buffer, sizeof buffer, &n, nullptr)) {
            const DWORD error = GetLastError();
            CloseHandle(handle);
            throw File_error(Kind::Other, error_text(error));
        }
        // A successful read of zero bytes is the end of the file.
        if (n == 0) break;
        text.append(buffer, n);
        // Checked again as it is read: the file may grow meanwhile.
        if (text.size() > max_bytes) {
            CloseHandle(handle);
            throw File_error(Kind::Too_large, larger_than(max_bytes));
        }
    }
    CloseHandle(handle);
    return text;
}

// The suffix goes on the resolved target, so for a link the .partial file lies beside the real
// file, where finish can move it without leaving the volume.
std::unique_ptr<Growing_file> Growing_file::open(const std::string& path) {
    const std::wstring target = write_target(path);
    const std::wstring partial = target + L".partial";
    // Never over an earlier .partial: it holds the rows of a recording that did not end.
    // Others may read the rows as they grow; nobody deletes or renames them meanwhile.
    HANDLE handle = CreateFileW(partial.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
            fail(narrow(partial) + " already exists (the rows of an earlier recording?); "
                                   "move it away or choose another name");
        fail(error_text(error));
    }
    return std::make_unique<Windows_growing_file>(target, partial, handle);
}

} // namespace platform
