#pragma once
// Flushing to the disk itself, for files that must survive a power cut: the
// operating system may keep a written file, and a new name in a folder, in
// memory for seconds, and a cut then leaves a short file or no name at all.
// SQLite flushes its own files; these are for the files we place ourselves,
// on the system's own steps (util/os.h).
#include <string>

namespace sd::store {

// Flushes the file's content (and size) to the disk. Throws DatabaseError.
void flushFile(const std::string& path);

// Flushes the folder's entries (a name linked or renamed into it). Throws DatabaseError.
void flushFolder(const std::string& path);

}  // namespace sd::store
