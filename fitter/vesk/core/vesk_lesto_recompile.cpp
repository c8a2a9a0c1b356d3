// The fast-recompile members that every library including the library's
// header defines and exports. Nothing in the module calls them.
#include "lesto/lesto_recompile.h"

// Copies the four hint fields one by one. A field added to the class must be added here too, or
// assignment leaves it at the destination's old value.
LESTO_RECOMPILE_PLACER_HINT& LESTO_RECOMPILE_PLACER_HINT::operator=(
    const LESTO_RECOMPILE_PLACER_HINT& other) {
  m_gid = other.m_gid;
  m_strength = other.m_strength;
  m_box = other.m_box;
  m_from_pfit_netlist = other.m_from_pfit_netlist;
  return *this;
}

unsigned int LESTO_RECOMPILE_PLACER_HINT::gid() const { return m_gid; }
void LESTO_RECOMPILE_PLACER_HINT::set_gid(unsigned int gid) { m_gid = gid; }
float LESTO_RECOMPILE_PLACER_HINT::strength() const { return m_strength; }
void LESTO_RECOMPILE_PLACER_HINT::set_strength(float strength) { m_strength = strength; }
LESTO_RECOMPILE_PLACER_HINT::BOX LESTO_RECOMPILE_PLACER_HINT::box() const { return m_box; }
void LESTO_RECOMPILE_PLACER_HINT::set_box(const BOX& box) { m_box = box; }
bool LESTO_RECOMPILE_PLACER_HINT::from_pfit_netlist() const { return m_from_pfit_netlist; }
void LESTO_RECOMPILE_PLACER_HINT::set_from_pfit_netlist(bool from_pfit_netlist) {
  m_from_pfit_netlist = from_pfit_netlist;
}
// The two fixed strengths differ only slightly: 0.99 for high sits just below the 1.0 used for
// locked.
float LESTO_RECOMPILE_PLACER_HINT::hint_strength_high() { return 0.99f; }
float LESTO_RECOMPILE_PLACER_HINT::hint_strength_locked() { return 1.0f; }

// Copies both flag arrays element by element: TRAIT_COUNT traits and OP_COUNT optimisations.
LESTO_RECOMPILE_DIRECTOR& LESTO_RECOMPILE_DIRECTOR::operator=(const LESTO_RECOMPILE_DIRECTOR& other) {
  for (int i = 0; i < TRAIT_COUNT; ++i) m_traits[i] = other.m_traits[i];
  for (int i = 0; i < OP_COUNT; ++i) m_optimizations[i] = other.m_optimizations[i];
  return *this;
}

// Forwards to the copy-assignment above, so moving copies every flag and leaves the source as it
// was.
LESTO_RECOMPILE_DIRECTOR& LESTO_RECOMPILE_DIRECTOR::operator=(LESTO_RECOMPILE_DIRECTOR&& other) {
  return *this = static_cast<const LESTO_RECOMPILE_DIRECTOR&>(other);
}

// The trait value indexes m_traits directly without a check; it must be below TRAIT_COUNT.
bool LESTO_RECOMPILE_DIRECTOR::get_recompile_trait(LESTO_RECOMPILE_TRAIT_ENUM trait) const {
  return m_traits[trait];
}

bool LESTO_RECOMPILE_DIRECTOR::is_optimization_enabled(LESTO_RECOMPILE_OP_ENUM op) const {
  return m_optimizations[op];
}

// Reads the same m_optimizations[op] flag as is_optimization_enabled, so both always agree; op
// must be below OP_COUNT.
bool LESTO_RECOMPILE_DIRECTOR::get_recompile_needs_optimization(LESTO_RECOMPILE_OP_ENUM op) const {
  return m_optimizations[op];
}

// Each int is widened to int64_t and then converted to uint64_t, so a negative count such as -1 is
// stored as 18446744073709551615.
LESTO_RECOMPILE_ROUTING_PRESERVATION_STATS::LESTO_RECOMPILE_ROUTING_PRESERVATION_STATS(int preserved,
                                                                                       int total)
    : m_num_preserved(static_cast<uint64_t>(static_cast<int64_t>(preserved))),
      m_num_total(static_cast<uint64_t>(static_cast<int64_t>(total))) {}

LESTO_RECOMPILE_ROUTING_PRESERVATION_STATS::~LESTO_RECOMPILE_ROUTING_PRESERVATION_STATS() = default;

LESTO_RECOMPILE_ROUTING_PRESERVATION_STATS& LESTO_RECOMPILE_ROUTING_PRESERVATION_STATS::operator=(
    const LESTO_RECOMPILE_ROUTING_PRESERVATION_STATS& other) {
  m_num_preserved = other.m_num_preserved;
  m_num_total = other.m_num_total;
  return *this;
}

uint64_t LESTO_RECOMPILE_ROUTING_PRESERVATION_STATS::get_num_preserved_routing_elements()
    const {
  return m_num_preserved;
}

uint64_t LESTO_RECOMPILE_ROUTING_PRESERVATION_STATS::get_num_total_routing_elements() const {
  return m_num_total;
}

LESTO_RECOMPILE_OP& LESTO_RECOMPILE_OP::operator=(const LESTO_RECOMPILE_OP& other) {
  m_value = other.m_value;
  return *this;
}

// True when any of the three fix-up predicates holds; they are tested left to right and testing
// stops at the first true one.
bool LESTO_RECOMPILE_OP::is_post_route_fixup_flow() {
  return is_recompile_place_fixup_flow() || is_recompile_place_fixup_vesk() ||
         is_recompile_hold_fixup_flow();
}

// Defaulted special members are defined out of line in this .cpp, so their definitions live in
// this library.
LESTO_RECOMPILE_CALLBACK::LESTO_RECOMPILE_CALLBACK() = default;
LESTO_RECOMPILE_CALLBACK::LESTO_RECOMPILE_CALLBACK(const LESTO_RECOMPILE_CALLBACK&) = default;
LESTO_RECOMPILE_CALLBACK::LESTO_RECOMPILE_CALLBACK(LESTO_RECOMPILE_CALLBACK&&) = default;
LESTO_RECOMPILE_CALLBACK& LESTO_RECOMPILE_CALLBACK::operator=(const LESTO_RECOMPILE_CALLBACK&) =
    default;
LESTO_RECOMPILE_CALLBACK& LESTO_RECOMPILE_CALLBACK::operator=(LESTO_RECOMPILE_CALLBACK&&) = default;

LESTO_RECOMPILE_ENV::LESTO_RECOMPILE_ENV() = default;
LESTO_RECOMPILE_ENV::LESTO_RECOMPILE_ENV(const LESTO_RECOMPILE_ENV&) = default;
LESTO_RECOMPILE_ENV::LESTO_RECOMPILE_ENV(LESTO_RECOMPILE_ENV&&) = default;
LESTO_RECOMPILE_ENV& LESTO_RECOMPILE_ENV::operator=(const LESTO_RECOMPILE_ENV&) = default;
LESTO_RECOMPILE_ENV& LESTO_RECOMPILE_ENV::operator=(LESTO_RECOMPILE_ENV&&) = default;

LESTO_RECOMPILE_REPORT& LESTO_RECOMPILE_REPORT::operator=(const LESTO_RECOMPILE_REPORT&) = default;
LESTO_RECOMPILE_REPORT& LESTO_RECOMPILE_REPORT::operator=(LESTO_RECOMPILE_REPORT&&) = default;

LESTO_RECOMPILE_ASSIGNMENT_MANAGER::LESTO_RECOMPILE_ASSIGNMENT_MANAGER() = default;
LESTO_RECOMPILE_TCL_RESULT::LESTO_RECOMPILE_TCL_RESULT() = default;
