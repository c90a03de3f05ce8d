#pragma once
// What differs between the systems the program runs on: file creation and
// flushing, links, processes, the environment, local time, secure random
// bytes and digests. Everything above this speaks UTF-8 paths; on Windows
// they become wide-character ones here. One implementation per system
// (os_posix.cpp, os_windows.cpp).
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sd::os {

// A path given as UTF-8 text, and back. std::filesystem would take narrow
// text in the system's code page on Windows.
std::filesystem::path fsPath(const std::string& utf8);
std::string pathText(const std::filesystem::path& p);

// An environment variable as UTF-8, nullopt when unset.
std::optional<std::string> env(const char* name);

// The reason of the last failed system call (errno, GetLastError).
std::string lastError();

long processId();
// False only when the process is known to be gone; true when unsure.
bool processAlive(long pid);

// Starts program (looked up on PATH) with args as its arguments, no shell in
// between, and does not wait for it. The child gets none of our open files
// nor a console. False with the reason in error when it could not start.
bool startDetached(const std::string& program, const std::vector<std::string>& args, std::string& error);
#ifdef _WIN32
// The command line CreateProcessW takes for program and args, each quoted
// so that the C runtime reads it back as it was.
std::wstring commandLine(const std::string& program, const std::vector<std::string>& args);
#endif

bool exists(const std::string& path);  // does not follow a final link
bool isRegularFile(const std::string& path);
bool isDirectory(const std::string& path);
bool removeFile(const std::string& path);
// A hard link never replaces a file: false (reason in error) when to exists.
bool hardLink(const std::string& from, const std::string& to, std::string& error);
// One directory level; true when it is there afterwards (made or already).
bool makeDirectory(const std::string& path, std::string& error);

// Readable and writable by its owner only: the mode 0600 on POSIX; on
// Windows files inherit the protected access list of their data folder.
bool makeOwnerOnly(const std::string& path, std::string& error);
bool isOwnerOnly(const std::string& path);
// Gives a folder the access list its files inherit (the user, SYSTEM and
// Administrators only). Nothing to do on POSIX, where each file has its mode.
bool protectFolder(const std::string& path, std::string& error);

// An open file, closed by its destructor. Errors are reported through the
// bool results, with lastError() saying why.
class File {
public:
    enum class Mode { Read, Write, CreateNew };
    // CreateNew: fails when path exists (even as a dangling link) and makes
    // the file owner-only.
    static std::unique_ptr<File> open(const std::string& path, Mode mode);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Bytes read, 0 at the end, -1 on failure.
    long long read(char* buf, std::size_t n);
    bool writeAll(const char* buf, std::size_t n);
    bool sync();  // to the disk itself, not only the system's cache
    long long size();

private:
    explicit File(std::intptr_t handle) : h_(handle) {}
    std::intptr_t h_;
};

// An exclusive lock on an existing file, held by this object. The system
// lets it go when the process ends in any way (a kill, a power cut), so a
// lock that can be taken marks a file whose writer is gone. take() gives
// nullptr when the file cannot be opened or (wait false) another holds the
// lock, or (wait true) path no longer names the file locked. The lock never
// stands in the way of reading or writing the file.
class FileLock {
public:
    static std::unique_ptr<FileLock> take(const std::string& path, bool wait);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    explicit FileLock(std::intptr_t handle) : h_(handle) {}
    std::intptr_t h_;
};

// Whether a folder takes a new file of a few pages: a folder or file system
// that is read-only and a full disk are told apart, so that the user can be
// told which. The trial file is removed again.
enum class WriteCheck { Ok, ReadOnly, NoSpace, Failed };
WriteCheck checkWritable(const std::string& dir, std::string& error);

// The calling thread gives way to every other one, for the processor and
// for the disk: a background check that reads the whole database.
void lowerThreadPriority();

// Flushes a folder's entries (a new name in it) to disk; true where the
// system has no such step.
bool syncDirectory(const std::string& path);

// A file that exists only while this object does, for a library that writes
// only to a named file (the workbook writer).
class ScratchFile {
public:
    ScratchFile();  // throws std::runtime_error when none can be made
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    const std::string& path() const { return path_; }
    // Everything written to it so far; throws std::runtime_error on failure.
    std::string contents() const;

private:
    int fd_ = -1;
    std::string path_;
};

// The broken-down local time of t and back (-1 when out of range). On
// Windows the C runtime stops at the year 3000; these do not.
std::tm localTime(std::time_t t);
std::time_t fromLocalTime(std::tm tm);

// Requests to stop from outside: SIGINT and SIGTERM, on Windows the
// console's Ctrl+C, Ctrl+Break, close, log-off and shut-down events.
// blockStopRequests before any thread starts; waitForStopRequest returns
// once one came; stopFinished after the shutdown (Windows ends the process
// when its console handler returns, so that handler waits for it).
void blockStopRequests();
void waitForStopRequest();
void stopFinished();

// n bytes from the system's secure source; false when it fails.
bool randomBytes(unsigned char* out, std::size_t n);

// SHA-256 in steps.
class Sha256 {
public:
    Sha256();  // throws std::runtime_error when the digest is not available
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    bool update(const void* data, std::size_t n);
    bool finish(unsigned char out[32]);

private:
    void* state_ = nullptr;
};

}  // namespace sd::os
