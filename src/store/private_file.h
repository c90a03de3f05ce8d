#pragma once
// The database, its -wal/-shm companions and the backup copies hold password
// hashes and children's medical notes: only their owner may read them.
// Folders keep their own modes; these are for the files inside.
#include <string>

namespace sd::store {

// Creates path as an empty file readable and writable by its owner only.
// Throws DatabaseError when it exists already or cannot be made. SQLite
// writes into such a file (a new database, a VACUUM INTO target) and keeps
// its mode, and gives the -wal/-shm files the mode of their database.
void createPrivateFile(const std::string& path);

// Makes an existing file owner-only; a file that is not there is no error.
// Throws DatabaseError when the mode cannot be changed.
void makePrivate(const std::string& path);

// makePrivate for every backup copy (regular files named sproutdesk_*) in dir.
void makeBackupsPrivate(const std::string& dir);

}  // namespace sd::store
