/*
 * The Windows side of the system layer, built on the wide-character Win32 calls and, for digests
 * and random bytes, on BCrypt. UTF-8 text is widened on its way into a call and narrowed on its
 * way out. File privacy rests on the folder: protectFolder sets a list that new files inherit, and
 * isOwnerOnly checks the result. Stop requests pass through two events shared by the console
 * handler, the waiting thread and stopFinished, and blockStopRequests must create them first.
 * Local times outside the C runtime's range are moved by whole 400-year cycles and back.
 */
#ifdef _WIN32
#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <bcrypt.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "util/os.h"

namespace sd::os {
namespace {

// The first call measures and the second converts. The length is passed explicitly, so no
// terminator is counted: the two bytes of "é" give n = 1. Empty text returns early because the
// call rejects a length of zero.
std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// The reverse of widen, with the same two calls and the same early return for empty text.
std::string narrow(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// Turns a code into text that ends with the number. Code 5 comes from the system as "Access is
// denied." with a line break, and leaves as "Access is denied (5)". Without an English message for
// the code the result is "error (5)".
std::string errorText(DWORD code) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in text, hence the
    // cast and the LocalFree. IGNORE_INSERTS leaves placeholders such as %1 alone, as there are no
    // arguments to fill them.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = n ? narrow(std::wstring(text, n)) : std::string();
    if (text) LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return (out.empty() ? std::string("error") : out) + " (" + std::to_string(code) + ")";
}

// One argument as the C runtime's parser reads it back.
void appendQuoted(std::wstring& line, const std::wstring& arg) {
    // Backslashes are literal unless a quote follows, so an argument without blanks or quotes goes
    // in unchanged. An empty one must be written as "" or it would vanish from the line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    for (auto it = arg.begin();; ++it) {
        // Backslashes are held back until the character after them is known, since that decides
        // how many to write.
        std::size_t slashes = 0;
        while (it != arg.end() && *it == L'\\') {
            ++it;
            ++slashes;
        }
        if (it == arg.end()) {
            line.append(slashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            // Doubled for the backslashes themselves, plus one to escape the quote: a\"b is
            // written as "a\\\"b", with three.
            line.append(slashes * 2 + 1, L'\\');
        } else {
            line.append(slashes, L'\\');
        }
        line += *it;
    }
    line += L'"';
}

// The three accounts allowed on our files. The user's identifier varies in length and is held in a
// vector; ok turns true only once all three are filled in.
struct Sids {
    std::vector<BYTE> user;
    BYTE system[SECURITY_MAX_SID_SIZE];
    BYTE admins[SECURITY_MAX_SID_SIZE];
    bool ok = false;
};

Sids sids() {
    Sids s;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return s;
    DWORD size = 0;
    // This call is meant to fail: with no buffer it only reports the size needed.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buf(size);
    const bool got = size && GetTokenInformation(token, TokenUser, buf.data(), size, &size);
    CloseHandle(token);
    if (!got) return s;
    const PSID user = reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid;
    // User.Sid points into buf, which ends with this function, so the bytes are copied out.
    s.user.assign(static_cast<BYTE*>(user), static_cast<BYTE*>(user) + GetLengthSid(user));
    DWORD n = sizeof s.system;
    if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, s.system, &n)) return s;
    n = sizeof s.admins;
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, s.admins, &n)) return s;
    s.ok = true;
    return s;
}

// Set by the console handler and awaited by waitForStopRequest; stopDone goes the other way, from
// stopFinished to the handler.
HANDLE stopRequested = nullptr;
HANDLE stopDone = nullptr;

// The system calls this on a thread of its own, so it may block while the other threads shut down.
BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            SetEvent(stopRequested);
            // The process ends when this returns: give the shutdown its time.
            WaitForSingleObject(stopDone, 10000);
            // TRUE keeps the default handler from running, which would end the process on Ctrl+C.
            return TRUE;
        default: return FALSE;
    }
}

}  // namespace

std::filesystem::path fsPath(const std::string& utf8) { return std::filesystem::path(widen(utf8)); }
std::string pathText(const std::filesystem::path& p) { return narrow(p.wstring()); }

std::optional<std::string> env(const char* name) {
    const std::wstring wname = widen(name);
    // Asked for the size, the call counts the terminator; when it copies, it does not. For the
    // value "abc" n is 4 and got is 3, and the resize drops the extra character.
    const DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    std::wstring value(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
    value.resize(got);
    return narrow(value);
}

// Reads the calling thread's last error, so it must come before another system call that could
// replace it.
std::string lastError() { return errorText(GetLastError()); }

long processId() { return static_cast<long>(GetCurrentProcessId()); }

bool processAlive(long pid) {
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    // A refusal for lack of rights still proves that the process exists.
    if (!h) return GetLastError() != ERROR_INVALID_PARAMETER;  // no such process
    // An ended process can still be opened while someone holds a handle to it. Its object becomes
    // signaled at the end, so only a running one lets a wait of zero time out.
    const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running;
}

// The program is quoted like its arguments: notepad with the argument "a b.txt" gives notepad "a
// b.txt". A program path with a blank would otherwise be split at it.
std::wstring commandLine(const std::string& program, const std::vector<std::string>& args) {
    std::wstring line;
    appendQuoted(line, widen(program));
    for (const auto& a : args) {
        line += L' ';
        appendQuoted(line, widen(a));
    }
    return line;
}

bool startDetached(const std::string& program, const std::vector<std::string>& args, std::string& error) {
    // Not const, because CreateProcessW may write into the buffer it is given. Without a separate
    // program name it takes the first item of this line and looks it up on PATH.
    std::wstring line = commandLine(program, args);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // No handles inherited: a program that outlives us must not keep the
    // port, client connections or the database open.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &si,
                        &pi)) {
        error = program + ": " + lastError();
        return false;
    }
    // Closing these handles does not end the child. Windows needs no wait for it, so there is no
    // counterpart to the waiting thread on POSIX.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

bool exists(const std::string& path) { return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool isRegularFile(const std::string& path) {
    const DWORD a = GetFileAttributesW(widen(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

bool isDirectory(const std::string& path) {
    const DWORD a = GetFileAttributesW(widen(path).c_str());
    // INVALID_FILE_ATTRIBUTES has all its bits set, the directory bit too, so it must be ruled out
    // first.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool removeFile(const std::string& path) { return DeleteFileW(widen(path).c_str()) != 0; }

bool hardLink(const std::string& from, const std::string& to, std::string& error) {
    // CreateHardLinkW takes the new name first, the reverse of our own order.
    if (CreateHardLinkW(widen(to).c_str(), widen(from).c_str(), nullptr)) return true;
    error = lastError();
    return false;
}

bool makeDirectory(const std::string& path, std::string& error) {
    if (CreateDirectoryW(widen(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return true;
    error = lastError();
    return false;
}

// Files inherit the data folder's protected list (protectFolder): nothing
// to change on each one.
bool makeOwnerOnly(const std::string&, std::string&) { return true; }

// True when the access list grants rights to nobody but the user, SYSTEM and Administrators. False
// also when the identities or the list cannot be read.
bool isOwnerOnly(const std::string& path) {
    const Sids s = sids();
    if (!s.ok) return false;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoW(widen(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &sd) != ERROR_SUCCESS)
        return false;
    // A file without a list is open to everyone, unlike one with an empty list, which admits
    // nobody and passes.
    bool only = dacl != nullptr;
    for (DWORD i = 0; only && i < dacl->AceCount; ++i) {
        ACE_HEADER* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) only = false;
        else if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE) only = ace->AceType == ACCESS_DENIED_ACE_TYPE;
        else {
            // The identifier is stored inside the entry itself, and SidStart marks where it
            // begins.
            PSID sid = &reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
            only = EqualSid(sid, const_cast<BYTE*>(s.user.data())) || EqualSid(sid, const_cast<BYTE*>(s.system)) ||
                   EqualSid(sid, const_cast<BYTE*>(s.admins));
        }
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    // A folder's list must also be cut off from its parent, or entries could still be inherited
    // from above. Files are not asked for this, since inheriting from the folder is how they get
    // their list.
    if (only && isDirectory(path))
        only = GetSecurityDescriptorControl(sd, &control, &revision) && (control & SE_DACL_PROTECTED);
    // dacl points into sd, so this is freed only after the last use of the entries.
    LocalFree(sd);
    return only;
}

bool protectFolder(const std::string& path, std::string& error) {
    Sids s = sids();
    if (!s.ok) {
        error = "cannot read the user's identity: " + lastError();
        return false;
    }
    EXPLICIT_ACCESSW entries[3]{};
    PSID who[3] = {s.user.data(), s.system, s.admins};
    for (int i = 0; i < 3; ++i) {
        entries[i].grfAccessPermissions = GENERIC_ALL;
        entries[i].grfAccessMode = SET_ACCESS;
        // Passes the entry on to files and subfolders, which is what lets makeOwnerOnly do
        // nothing.
        entries[i].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
        entries[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
        entries[i].Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
        // With TRUSTEE_IS_SID this field holds a pointer to the identifier, although its type says
        // text.
        entries[i].Trustee.ptstrName = static_cast<LPWSTR>(who[i]);
    }
    PACL acl = nullptr;
    // No old list is passed in, so the new one holds these three entries alone. The call returns
    // its error code, hence errorText(rc) and not lastError().
    if (DWORD rc = SetEntriesInAclW(3, entries, nullptr, &acl); rc != ERROR_SUCCESS) {
        error = errorText(rc);
        return false;
    }
    std::wstring wpath = widen(path);
    // The PROTECTED flag stops the parent folder's entries from being inherited, which would let
    // others in again.
    const DWORD rc = SetNamedSecurityInfoW(wpath.data(), SE_FILE_OBJECT,
                                           DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                           nullptr, acl, nullptr);
    LocalFree(acl);
    if (rc == ERROR_SUCCESS) return true;
    error = errorText(rc);
    return false;
}

std::unique_ptr<File> File::open(const std::string& path, Mode mode) {
    const std::wstring w = widen(path);
    // Others may read and write beside us, and a file may be renamed or
    // removed while open, as on POSIX.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE h = INVALID_HANDLE_VALUE;
    switch (mode) {
        case Mode::Read:
            h = CreateFileW(w.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            break;
        case Mode::Write:
            h = CreateFileW(w.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            break;
        case Mode::CreateNew:
            // CREATE_NEW fails when the name exists. No access list is given, so the file takes
            // the one its folder passes on.
            h = CreateFileW(w.c_str(), GENERIC_WRITE, share, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            break;
    }
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, not with null.
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return std::unique_ptr<File>(new File(reinterpret_cast<std::intptr_t>(h)));
}

File::~File() { CloseHandle(reinterpret_cast<HANDLE>(h_)); }

long long File::read(char* buf, std::size_t n) {
    DWORD got = 0;
    // ReadFile counts in 32 bits, so one call asks for at most 1 GiB. Uncapped, a request of 4 GiB
    // would be cut to 0 and look like the end of the file. Callers must expect fewer bytes than
    // they asked for.
    const DWORD want = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
    if (!ReadFile(reinterpret_cast<HANDLE>(h_), buf, want, &got, nullptr)) return -1;
    return got;
}

bool File::writeAll(const char* buf, std::size_t n) {
    for (std::size_t done = 0; done < n;) {
        DWORD wrote = 0;
        const std::size_t left = n - done;
        // The same cap for writing: 5 GiB goes out in at least five rounds. Uncapped, 4 GiB would
        // be cut to 0 and the loop would not advance.
        const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        if (!WriteFile(reinterpret_cast<HANDLE>(h_), buf + done, chunk, &wrote, nullptr)) return false;
        done += wrote;
    }
    return true;
}

// FlushFileBuffers needs write access, so this fails on a file opened with Mode::Read.
bool File::sync() { return FlushFileBuffers(reinterpret_cast<HANDLE>(h_)) != 0; }

long long File::size() {
    LARGE_INTEGER n{};
    if (!GetFileSizeEx(reinterpret_cast<HANDLE>(h_), &n)) return -1;
    return n.QuadPart;
}

// NTFS journals a folder's entries itself; a folder cannot be flushed.
std::unique_ptr<FileLock> FileLock::take(const std::string& path, bool wait) {
    HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    // One byte far beyond any that SQLite writes or locks: the lock is
    // mandatory on Windows and must not stand in the way of the file's use.
    OVERLAPPED at{};
    // The high half of a 64-bit offset, so the byte lies at 0x7fffffff00000000. A range past the
    // end of a file may be locked, and the file does not grow.
    at.OffsetHigh = 0x7fffffff;
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY), 0, 1, 0, &at)) {
        CloseHandle(h);
        return nullptr;
    }
    return std::unique_ptr<FileLock>(new FileLock(reinterpret_cast<std::intptr_t>(h)));
}

// The system drops the lock together with the handle.
FileLock::~FileLock() { CloseHandle(reinterpret_cast<HANDLE>(h_)); }

WriteCheck checkWritable(const std::string& dir, std::string& error) {
    // One name for every run: a run killed before removing it leaves no second file.
    const std::wstring path = widen(dir + "\\.sproutdesk_probe");
    // DELETE_ON_CLOSE removes the file with its handle, even if the process is killed. HIDDEN is
    // needed for a leftover too: CREATE_ALWAYS is refused on a hidden file unless the attribute is
    // given again. Nothing is shared, so a second check running at the same moment cannot open the
    // file and gets Failed.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    DWORD err = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (h != INVALID_HANDLE_VALUE) {
        // More than SQLite's shared-memory file takes at its first open.
        const std::string block(64 * 1024, '\0');
        DWORD written = 0;
        if (!WriteFile(h, block.data(), static_cast<DWORD>(block.size()), &written, nullptr) || written != block.size())
            err = GetLastError() ? GetLastError() : ERROR_DISK_FULL;
        CloseHandle(h);
    }
    if (err == 0) return WriteCheck::Ok;
    error = errorText(err);
    if (err == ERROR_ACCESS_DENIED || err == ERROR_WRITE_PROTECT) return WriteCheck::ReadOnly;
    if (err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL) return WriteCheck::NoSpace;
    return WriteCheck::Failed;
}

// Background mode lowers the thread's disk and memory priority as well.
void lowerThreadPriority() { SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN); }

bool syncDirectory(const std::string&) { return true; }

ScratchFile::ScratchFile() {
    wchar_t dir[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, dir);
    wchar_t name[MAX_PATH + 1];
    // With 0 as its number GetTempFileNameW picks a free name and creates the empty file, so the
    // name is taken from here on.
    if (n == 0 || n > MAX_PATH || !GetTempFileNameW(dir, L"sdw", 0, name))
        throw std::runtime_error("temporary file: " + lastError());
    path_ = narrow(name);
}

// The library must have closed the file by now: deletion fails while it is open without delete
// sharing.
ScratchFile::~ScratchFile() { DeleteFileW(widen(path_).c_str()); }

// Opens the file anew by its path and loops, because one read stops at 1 GiB. An end of file
// before the measured size throws.
std::string ScratchFile::contents() const {
    const auto f = File::open(path_, File::Mode::Read);
    if (!f) throw std::runtime_error("open " + path_ + ": " + lastError());
    const long long size = f->size();
    if (size < 0) throw std::runtime_error("size of " + path_ + ": " + lastError());
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const long long got = f->read(bytes.data() + done, bytes.size() - done);
        if (got <= 0) throw std::runtime_error("read " + path_ + ": " + lastError());
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

namespace {
// The Gregorian calendar repeats itself, weekdays included, every 400 years.
constexpr long long kCycleSeconds = 146097LL * 86400;
// The C runtime's local time covers 1970 to the end of 3000.
constexpr long long kRuntimeFirst = 2 * 86400;
// Two days are kept clear at each end, more than any zone's offset from UTC, so the local date
// cannot leave the runtime's range.
constexpr long long kRuntimeLast = 32535215999LL - 2 * 86400;
}  // namespace

// Moves t by whole cycles into the range, converts it, then corrects the year. For t = -1 one
// cycle is added, giving 12622780799 in the year 2369, and 400 years less is 1969. The weekday
// needs no correction.
std::tm localTime(std::time_t t) {
    long long s = t;
    int years = 0;
    while (s > kRuntimeLast) s -= kCycleSeconds, years += 400;
    while (s < kRuntimeFirst) s += kCycleSeconds, years -= 400;
    const __time64_t shifted = s;
    std::tm tm{};
    _localtime64_s(&tm, &shifted);
    tm.tm_year += years;
    return tm;
}

// The same shift on the year: 3500 becomes 3100 and then 2700, and two cycles are added to the
// result. 1970 becomes 2370, and one cycle is taken off.
std::time_t fromLocalTime(std::tm tm) {
    long long shift = 0;
    while (tm.tm_year > 2999 - 1900) tm.tm_year -= 400, shift += kCycleSeconds;
    while (tm.tm_year < 1971 - 1900) tm.tm_year += 400, shift -= kCycleSeconds;
    const __time64_t t = _mktime64(&tm);
    // Checked before the shift is added, which would turn the failure value into an ordinary time.
    if (t == -1) return static_cast<std::time_t>(-1);
    return static_cast<std::time_t>(t + shift);
}

void blockStopRequests() {
    // Manual-reset, so a request that comes before waitForStopRequest is called stays set. Both
    // events exist before the handler that uses them is installed.
    stopRequested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    stopDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void waitForStopRequest() { WaitForSingleObject(stopRequested, INFINITE); }

void stopFinished() {
    // Null when blockStopRequests was not called; then no handler is waiting.
    if (stopDone) SetEvent(stopDone);
}

bool randomBytes(unsigned char* out, std::size_t n) {
    // With this flag the algorithm handle must be null. A status of 0 is success.
    return BCryptGenRandom(nullptr, out, static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

namespace {
// The two handles that state_ stands for on Windows; the hash is made from the provider and
// depends on it.
struct HashState {
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
};
}  // namespace

Sha256::Sha256() {
    auto* s = new HashState;
    // The hash is created only if the provider opened. When either step fails there is no hash to
    // destroy, only the provider if it was opened.
    if (BCryptOpenAlgorithmProvider(&s->alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0 ||
        BCryptCreateHash(s->alg, &s->hash, nullptr, 0, nullptr, 0, 0) != 0) {
        if (s->alg) BCryptCloseAlgorithmProvider(s->alg, 0);
        delete s;
        throw std::runtime_error("sha256 init failed");
    }
    state_ = s;
}

Sha256::~Sha256() {
    auto* s = static_cast<HashState*>(state_);
    // The hash goes before the provider it was made from.
    BCryptDestroyHash(s->hash);
    BCryptCloseAlgorithmProvider(s->alg, 0);
    delete s;
}

bool Sha256::update(const void* data, std::size_t n) {
    auto* s = static_cast<HashState*>(state_);
    // BCryptHashData takes a non-const pointer but only reads from it.
    return BCryptHashData(s->hash, static_cast<PUCHAR>(const_cast<void*>(data)), static_cast<ULONG>(n), 0) == 0;
}

bool Sha256::finish(unsigned char out[32]) {
    // The length must equal the digest's 32 bytes exactly. The hash takes no more data afterwards;
    // a new digest needs a new object.
    return BCryptFinishHash(static_cast<HashState*>(state_)->hash, out, 32, 0) == 0;
}

}  // namespace sd::os
#endif
