#include "store/flush.h"

#include "store/database.h"
#include "util/os.h"

namespace sd::store {

void flushFile(const std::string& path) {
    // Opened for writing: a flush on Windows needs write access.
    const auto f = os::File::open(path, os::File::Mode::Write);
    if (!f) throw DatabaseError("open " + path + ": " + os::lastError());
    if (!f->sync()) throw DatabaseError("flush " + path + ": " + os::lastError());
}

void flushFolder(const std::string& path) {
    if (!os::syncDirectory(path)) throw DatabaseError("flush " + path + ": " + os::lastError());
}

}  // namespace sd::store
