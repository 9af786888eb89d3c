#pragma once

namespace app {

// Whether descriptor fd is the stream systemd connected to its journal: JOURNAL_STREAM names that stream's
// device and inode, and stays in the environment of programs that inherit it on another stream. Lines
// written there become journal entries without a priority of their own.
[[nodiscard]] bool IsJournalStream(int fd);

}  // namespace app
