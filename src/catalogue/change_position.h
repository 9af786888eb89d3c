#pragma once

#include <cstdint>
#include <map>

namespace catalogue {

// How far a price table has taken in the shop's change log. Numbers come from a sequence, which gives
// them out before the writing transaction commits: a line below the highest one read may still appear
// later, when its transaction commits, but only from a transaction that was active when the table was
// read. So the position keeps the oldest transaction active then, and the lines of such transactions
// already taken, and the next read asks for what is above the highest or from those transactions.
struct ChangePosition {
    int64_t highest = 0;                   // the highest line number read
    int64_t oldestActive = 0;              // the oldest transaction active before the read
    std::map<int64_t, int64_t> takenLate;  // line number -> transaction, for transactions >= oldestActive
};

}  // namespace catalogue
