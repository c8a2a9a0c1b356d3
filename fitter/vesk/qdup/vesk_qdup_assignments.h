// The user assignments the early duplication pass reads on a driver.
#pragma once

#include <unordered_set>

class CDB_ATOM_OTERM;

constexpr int VESK_QDUP_MAX_FANOUT_VARIABLE = 526;
constexpr int VESK_QDUP_USER_DUP_VARIABLE = 947;

// The requested number of copies of a register (947 on its output, else on
// its atom); 0 without one. A negative value comes from the user's settings:
// it is reported once (outputs in `reported` are not reported again) and
// read as no assignment.
int vesk_qdup_user_duplicates(const CDB_ATOM_OTERM* oterm,
                              std::unordered_set<const CDB_ATOM_OTERM*>& reported);
