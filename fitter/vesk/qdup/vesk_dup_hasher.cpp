// Structural hashes of register outputs for the hash mode of the grouping.
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "h/vesk_design.h"
#include "qdup/vesk_dup_rewire.h"
#include "util/vesk_message.h"

namespace {

// Reserved hash of an output with no fanout. The two tie values serve as the source hash of
// constant-tied inputs, one per inversion.
constexpr uint32_t NO_FANOUT = 1;
constexpr uint32_t TIED_INVERTED = 948077404;
constexpr uint32_t TIED = 632037349;

}  // namespace

// Packs a into the high half and b into the low half of a 64-bit key, mixes it and keeps the low
// 32 bits. Argument order changes the result.
uint32_t vesk_dup_hash_combine(uint32_t a, uint32_t b) {
  uint64_t k = (uint64_t{a} << 32) | b;
  k = ~k + (k << 18);
  k = k ^ (k >> 31);
  k = k * 21;
  k = k ^ (k >> 11);
  k = k + (k << 6);
  k = k ^ (k >> 22);
  return static_cast<uint32_t>(k);
}

// An empty name segment or a minimum fanout of zero or below, including the default -1, disables
// that filter.
DUPLICATE_OTERM_HASHER::DUPLICATE_OTERM_HASHER(int traversal)
    : m_name_segment(cfg_get_value("vesk_dup_rewire_hash_regname_segment")),
      m_min_fanout(cfg_get_int_value("vesk_dup_rewire_hash_min_fanout", -1)),
      m_traversal(traversal) {
  if (!m_name_segment.empty())
    vesk_print_message(2, "DUP_REWIRE: Only considering registers with \"%s\" in their name as hashable",
                       m_name_segment.c_str());
  if (m_min_fanout > 0)
    vesk_print_message(2, "DUP_REWIRE: Only considering registers with >%d fanouts as hashable", m_min_fanout);
}

// Only registers the design lets be modified, that contain the name segment if one is set, and
// that meet the minimum fanout node count are hashed.
bool DUPLICATE_OTERM_HASHER::is_hashable(const CDB_ATOM_OTERM* oterm) const {
  CDB_ATOM_NODE* atom = oterm->get_my_node();
  if (!atom || !atom->is_ff()) return false;
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  VESK_MOD_CHECK request;
  request.op = 7;
  request.check_slm = request.check_a2c = request.check_vimo = request.check_bypassed = true;
  request.strict_timing_dont_touch = true;
  if (design->cannot_modify_node(atom, request)) return false;
  if (!m_name_segment.empty() && design->get_oterm_name(oterm).find(m_name_segment) == std::string::npos)
    return false;
  return m_min_fanout <= 0 || oterm->get_number_of_fanout_nodes(m_traversal) >= m_min_fanout;
}

// Depth bounds the recursion even through loops. For example, depth 2 hashes inputs at depth 1,
// whose sources hash theirs at depth 0, which stops at type and port.
uint32_t DUPLICATE_OTERM_HASHER::hash_oterm(const CDB_ATOM_OTERM* oterm, int depth) {
  if (!oterm->has_fanout(CDB_TRAVERSE::FLATTEN)) return NO_FANOUT;
  const CDB_ATOM_NODE* atom = oterm->get_my_node();
  uint32_t h = vesk_dup_hash_combine(1, static_cast<uint32_t>(atom->get_basic_type()) + 1);
  h = vesk_dup_hash_combine(h, static_cast<uint32_t>(oterm->get_port_type()) + 1);
  h = vesk_dup_hash_combine(h, oterm->get_port_index() + 1);
  if (depth > 0) h = vesk_dup_hash_combine(h, hash_inputs(atom, depth - 1));
  // Keeps 1 meaning only no fanout.
  return h == NO_FANOUT ? 5 : h;
}

// Folds inputs in iterm order with port type and index. An inverted driven input contributes its
// source's hash complemented, and unconnected inputs are skipped.
uint32_t DUPLICATE_OTERM_HASHER::hash_inputs(const CDB_ATOM_NODE* atom, int depth) {
  uint32_t h = 0;
  for (CDB_ATOM_ITERM* iterm : atom->iterms()) {
    uint32_t v = 0;
    if (iterm->is_vcc_or_gnd()) {
      v = iterm->is_inverted() ? TIED_INVERTED : TIED;
    } else {
      if (!iterm->is_connected()) continue;
      const CDB_ATOM_OTERM* src = iterm->get_source(CDB_TRAVERSE::FLATTEN);
      VESK_ASSERT(src);
      v = cached_hash(src, depth);
      if (iterm->is_inverted()) v = ~v;
    }
    h = vesk_dup_hash_combine(vesk_dup_hash_combine(vesk_dup_hash_combine(h, v),
                                                    static_cast<uint32_t>(iterm->get_port_type()) + 1),
                              iterm->get_port_index() + 1);
  }
  return h;
}

// Memoizes per oterm and depth. The entry is indexed again after hash_oterm, whose recursion adds
// to m_memo.
uint32_t DUPLICATE_OTERM_HASHER::cached_hash(const CDB_ATOM_OTERM* oterm, int depth) {
  auto& by_depth = m_memo[oterm];
  auto it = by_depth.find(depth);
  if (it != by_depth.end()) return it->second;
  const uint32_t h = hash_oterm(oterm, depth);
  m_memo[oterm][depth] = h;
  return h;
}
