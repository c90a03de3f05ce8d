/*
 * Hashes and verifies passwords, makes random tokens and digests files, on top of libxcrypt and
 * the os layer. Failures to produce a value throw CryptoError, while verification answers false
 * for anything it cannot match. Tokens and digests share one hex encoder.
 */
#include "util/crypto.h"

#include <crypt.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "util/os.h"

namespace sd::util {
namespace {

std::string hex(const unsigned char* p, std::size_t n) {
    static const char* d = "0123456789abcdef";
    std::string out(n * 2, '0');
    for (std::size_t i = 0; i < n; ++i) {
        // High half first: the byte 0xa7 becomes "a7".
        out[2 * i] = d[p[i] >> 4];
        out[2 * i + 1] = d[p[i] & 15];
    }
    return out;
}

}  // namespace

std::string bcryptHash(const std::string& password, int cost) {
    // crypt reads a C string: a NUL would silently cut the password short.
    if (password.find('\0') != std::string::npos) throw CryptoError("password contains a NUL character");
    // The salt's bytes come from the same source as every other secret:
    // libxcrypt finds none of its own on every system.
    unsigned char entropy[16];
    if (!os::randomBytes(entropy, sizeof entropy)) throw CryptoError("secure random source failed");
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn("$2b$", cost, reinterpret_cast<const char*>(entropy), sizeof entropy, salt, sizeof salt))
        throw CryptoError(std::string("bcrypt salt: ") + std::strerror(errno));
    // The result of crypt_r points into this block, so it must live until the return has copied
    // the text into a string.
    auto data = std::make_unique<crypt_data>();
    const char* h = crypt_r(password.c_str(), salt, data.get());
    // libxcrypt can report failure by a string starting with '*' instead of a null pointer, so
    // both are tested.
    if (!h || h[0] == '*') throw CryptoError("bcrypt hash failed");
    return h;
}

bool bcryptVerify(const std::string& password, const std::string& hash) {
    // crypt_r picks its method from the prefix, so without this test hashes of other schemes would
    // be accepted as well.
    if (hash.size() < 7 || hash[0] != '$' || hash[1] != '2') return false;
    if (password.find('\0') != std::string::npos) return false;
    auto data = std::make_unique<crypt_data>();
    // The stored hash serves as the setting: its cost and salt are read back from it, so hashes
    // made with another cost still verify.
    const char* h = crypt_r(password.c_str(), hash.c_str(), data.get());
    if (!h || h[0] == '*') return false;
    const std::size_t n = std::strlen(h);
    // The comparison below indexes both strings up to n, so their lengths must agree first.
    if (n != hash.size()) return false;
    // Constant-time comparison: the hash is a secret-derived value.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(h[i] ^ hash[i]);
    return diff == 0;
}

std::string randomHex(std::size_t n) {
    std::vector<unsigned char> buf(n);
    if (!os::randomBytes(buf.data(), n)) throw CryptoError("secure random source failed");
    return hex(buf.data(), n);
}

std::string fileSHA256(const std::string& path, const std::atomic<bool>* cancel, const StepReport& report) {
    const auto in = os::File::open(path, os::File::Mode::Read);
    if (!in) throw CryptoError("cannot open " + path + ": " + os::lastError());
    // Taken once, and only for the report; the reading itself runs until end of file, so a file
    // that grows may report more bytes than this size.
    const std::int64_t size = in->size();
    std::int64_t hashed = 0;
    std::unique_ptr<os::Sha256> sha;
    try {
        sha = std::make_unique<os::Sha256>();
    } catch (const std::runtime_error& e) {
        // Callers need to catch only CryptoError, so a failed digest setup is rethrown as one.
        throw CryptoError(e.what());
    }
    std::vector<char> chunk(1 << 16);
    for (;;) {
        // Checked before each read of at most 64 KiB, which bounds how much is still hashed after
        // a cancel. Stopping throws, so a partial digest is never returned.
        if (cancel && *cancel) throw CryptoError("sha256 of " + path + " stopped");
        const long long got = in->read(chunk.data(), chunk.size());
        if (got < 0) throw CryptoError("cannot read " + path);
        // An empty file ends here on the first pass: report is not called and the digest is that
        // of empty input.
        if (got == 0) break;
        if (!sha->update(chunk.data(), static_cast<std::size_t>(got))) throw CryptoError("sha256 update failed");
        hashed += got;
        if (report) report(hashed, size);
    }
    unsigned char md[32];
    if (!sha->finish(md)) throw CryptoError("sha256 final failed");
    return hex(md, sizeof md);
}

}  // namespace sd::util
