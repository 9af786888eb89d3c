/*
 * Parses JOURNAL_STREAM as decimal device:inode and compares both with fstat of fd; an unset or
 * malformed variable, or a failed fstat, gives false.
 */
#include "app/journal_stream.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace app {

bool IsJournalStream(int fd) {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (stream == nullptr) return false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
    struct stat status {};
    if (fstat(fd, &status) != 0) return false;
    return status.st_dev == device && status.st_ino == inode;
}

}  // namespace app
