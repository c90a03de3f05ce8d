/*
 * Hashes and checks passwords, makes random tokens and digests files. bcryptHash draws a fresh
 * salt and stores it, with the cost, inside the returned text, so bcryptVerify needs nothing but
 * that text to repeat the computation. randomHex and fileSHA256 both turn their raw bytes into
 * text through hex. No function here keeps state between calls, and crypt_r works in a buffer of
 * its own for each call.
 */
#include "util/crypto.h"

#include <crypt.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace sd::util {
namespace {

std::string hex(const unsigned char* p, std::size_t n) {
    static const char* d = "0123456789abcdef";
    std::string out(n * 2, '0');
    for (std::size_t i = 0; i < n; ++i) {
        out[2 * i] = d[p[i] >> 4];
        out[2 * i + 1] = d[p[i] & 15];
    }
    return out;
}

}  // namespace

std::string bcryptHash(const std::string& password, int cost) {
    // crypt reads a C string: a NUL would silently cut the password short.
    if (password.find('\0') != std::string::npos) throw CryptoError("password contains a NUL character");
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn("$2b$", cost, nullptr, 0, salt, sizeof salt))
        throw CryptoError(std::string("bcrypt salt: ") + std::strerror(errno));
    auto data = std::make_unique<crypt_data>();
    const char* h = crypt_r(password.c_str(), salt, data.get());
    // libxcrypt can report a failure as a string starting with *, which is no hash, instead of a
    // null pointer.
    if (!h || h[0] == '*') throw CryptoError("bcrypt hash failed");
    return h;
}

bool bcryptVerify(const std::string& password, const std::string& hash) {
    if (hash.size() < 7 || hash[0] != '$' || hash[1] != '2') return false;
    if (password.find('\0') != std::string::npos) return false;
    auto data = std::make_unique<crypt_data>();
    // The stored hash serves as the setting: crypt_r reads the cost and salt from its front, so
    // hashes made with another cost still verify.
    const char* h = crypt_r(password.c_str(), hash.c_str(), data.get());
    if (!h || h[0] == '*') return false;
    const std::size_t n = std::strlen(h);
    if (n != hash.size()) return false;
    // Constant-time comparison: the hash is a secret-derived value.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(h[i] ^ hash[i]);
    return diff == 0;
}

std::string randomHex(std::size_t n) {
    std::vector<unsigned char> buf(n);
    if (RAND_bytes(buf.data(), static_cast<int>(n)) != 1) throw CryptoError("secure random source failed");
    return hex(buf.data(), n);
}

std::string fileSHA256(const std::string& path, const std::atomic<bool>* cancel) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw CryptoError("cannot open " + path + ": " + std::strerror(errno));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) throw CryptoError("sha256 init failed");
    std::vector<char> chunk(1 << 16);
    // The last, short read sets the stream's end and fail flags, yet gcount still tells how many
    // bytes arrived, so they are hashed before the loop ends. An empty file goes round once with
    // nothing to add.
    while (in) {
        if (cancel && *cancel) throw CryptoError("sha256 of " + path + " stopped");
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const std::streamsize got = in.gcount();
        if (got > 0 && EVP_DigestUpdate(ctx.get(), chunk.data(), static_cast<std::size_t>(got)) != 1)
            throw CryptoError("sha256 update failed");
    }
    // End of file is expected here; only bad() marks a real read error.
    if (in.bad()) throw CryptoError("cannot read " + path);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), md, &len) != 1) throw CryptoError("sha256 final failed");
    return hex(md, len);
}

}  // namespace sd::util
