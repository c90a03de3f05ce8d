#pragma once
// Password hashes (bcrypt through libxcrypt), secure random tokens and file
// digests (the system's crypto library). Failures throw CryptoError; there is no weaker fallback.
#include <atomic>
#include <stdexcept>
#include <string>

#include "util/progress.h"

namespace sd::util {

struct CryptoError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr int kBcryptCost = 10;

// A password holding a NUL character is refused (CryptoError): bcrypt would
// only see the part before it.
std::string bcryptHash(const std::string& password, int cost = kBcryptCost);
// False for a mismatch, a stored hash that is not a bcrypt hash, and a
// password holding a NUL character.
bool bcryptVerify(const std::string& password, const std::string& hash);

// n bytes from the operating system's secure source, as 2n lower-case hex digits.
std::string randomHex(std::size_t n);

// SHA-256 of a whole file, read in chunks; 64 lower-case hex digits. Setting
// *cancel stops the reading with CryptoError; report is told the bytes hashed
// of the file's size as it goes.
std::string fileSHA256(const std::string& path, const std::atomic<bool>* cancel = nullptr,
                       const StepReport& report = {});

}  // namespace sd::util
