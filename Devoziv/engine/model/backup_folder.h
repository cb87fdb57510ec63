#pragma once
// The folders of the database copies a client names: where copyAllDB writes a copy of the
// database and where restoreAllApplications reads one from. Both take the same folders, so
// that what a copy wrote a restore opens.

#include "odb/ptstring.h"

#include <filesystem>
#include <optional>
#include <string>

namespace engine {

// The folder that text names on the machine's drive (a Windows path, or a path under the
// data root); nullopt with the reason in why when it is refused: a path that names no
// folder there, the drive's root, the data folder that holds the databases, and the open
// database's folder or a folder below it.
std::optional<std::filesystem::path> backupFolderOf(const PtString& text, std::string& why);

// The folder below the data folder where a restore opens its copy of a backup, so that
// the backup itself is only read: "QuivraDB.restore" beside the main database.
std::filesystem::path restoreStagingFolder();

// A client's path text for a log line: control characters shown as '?', at most 200
// characters.
std::string printablePath(const std::string& text);

}  // namespace engine
