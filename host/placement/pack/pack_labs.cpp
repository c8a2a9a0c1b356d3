/*
 * Packs a netlist's LUTs and registers into LABs, greedily. Atoms are first grouped into units: a
 * LUT with up to two registers that its outputs feed on a data input, or a lone register. Each
 * unit is indexed by the nets it drives or reads. Seeds are taken in order of most nets; each seed
 * opens a LAB, which then grows by the unclustered unit sharing the most nets with it. Every
 * addition is checked by building a full LBLK_LAB state. Pads and MAC or RAM blocks are set aside
 * in the result.
 */
#include "pack/pack_labs.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "cdb/cdb_atom_netlist.h"
#include "lblk/lblk_geometry.h"
#include "lblk/lblk_lab.h"

namespace {

// Nets that touch more units than this (resets, enables) say little about
// what belongs together and would make every step slow.
constexpr size_t MAX_ATTRACTION_UNITS = 64;
// Candidates a LAB may turn down before it is closed.
constexpr int MAX_REFUSALS = 8;

// Each half has one LUT fragment and the rest are registers; with 60 slots and 3 fragments per
// half, that is 20 LUTs and 40 registers.
constexpr int LUTS_PER_LAB = LBLK_SLOTS_PER_LAB / LBLK_FRAGS_PER_HALF;
constexpr int REGISTERS_PER_LAB = LBLK_SLOTS_PER_LAB - LUTS_PER_LAB;

// A half-ALE (a LUT with the registers it feeds) or a lone register.
struct PACK_UNIT {
  // Null for a lone register.
  CDB_ATOM_NODE* lut = nullptr;
  std::vector<CDB_ATOM_NODE*> registers;
  // Net ids from index_nets, each listed once.
  std::vector<int> nets;
};

class PACKER {
 public:
  // Only the family is set; the other options keep their defaults for the LAB manager to complete.
  PACKER(const CDB_ATOM_NETLIST& netlist, int family) : m_netlist(netlist) {
    m_opts.m_family = family;
  }

  // stable_sort keeps netlist order among units with equal net counts. next_unclustered shares
  // next_seed with fill_lab, which draws fillers from the same sequence. The cursor only moves
  // forward, because a clustered unit never becomes free again.
  PACK_RESULT run() {
    make_units();
    index_nets();
    std::vector<int> seeds(m_units.size());
    for (size_t u = 0; u < seeds.size(); ++u) seeds[u] = static_cast<int>(u);
    // Well-connected units first: they gather their neighbourhood.
    std::stable_sort(seeds.begin(), seeds.end(),
                     [&](int a, int b) { return m_units[a].nets.size() > m_units[b].nets.size(); });
    m_clustered.assign(m_units.size(), false);
    size_t next_seed = 0;
    auto next_unclustered = [&]() {
      while (next_seed < seeds.size() && m_clustered[seeds[next_seed]]) ++next_seed;
      return next_seed < seeds.size() ? seeds[next_seed] : -1;
    };
    for (int seed = next_unclustered(); seed >= 0; seed = next_unclustered())
      m_result.labs.push_back(fill_lab(seed, next_unclustered));
    return std::move(m_result);
  }

 private:
  // A flip-flop joins the first LUT scanned that feeds its data input, and each LUT takes at most
  // two; paired keeps a register from joining two LUTs. The second pass makes every remaining
  // flip-flop a unit of its own, after all the LUT units.
  void make_units() {
    std::unordered_set<const CDB_ATOM_NODE*> paired;
    for (CDB_ATOM_NODE* atom : m_netlist.nodes()) {
      if (atom->is_io_pad()) {
        m_result.pads.push_back(atom);
      } else if (atom->is_lcell_comb()) {
        PACK_UNIT unit;
        unit.lut = atom;
        for (CDB_ATOM_OTERM* oterm : atom->oterms())
          for (CDB_ATOM_ITERM* load = oterm->get_first_fanout(); load;
               load = load->get_next_fanout())
            if (unit.registers.size() < 2 && load->get_port_type() == DB_DATA_IN &&
                load->get_my_node()->is_ff() && paired.insert(load->get_my_node()).second)
              unit.registers.push_back(load->get_my_node());
        m_units.push_back(std::move(unit));
      } else if (atom->is_mac() || atom->is_ram()) {
        m_result.blocks.push_back(atom);
      } else if (!atom->is_ff()) {
        // Any atom that is not a pad, LUT, MAC, RAM or flip-flop stops packing.
        throw std::runtime_error(
            fmt::format("atom '{}' is of a kind that LABs do not hold", atom->get_name()));
      }
    }
    for (CDB_ATOM_NODE* atom : m_netlist.nodes())
      if (atom->is_ff() && !paired.count(atom)) m_units.push_back({nullptr, {atom}, {}});
  }

  // Each unit's nets: the outputs it drives and the sources of its data
  // inputs; clocks travel on global networks.
  void index_nets() {
    std::unordered_map<const CDB_ATOM_OTERM*, int> net_ids;
    for (size_t u = 0; u < m_units.size(); ++u) {
      PACK_UNIT& unit = m_units[u];
      auto add = [&](const CDB_ATOM_OTERM* oterm) {
        // Ids are given out in first-seen order. emplace keeps an existing id; otherwise the new
        // id is the map's size before insertion, so the first terminal gets 0 and the next new one
        // gets 1.
        const int id = net_ids.emplace(oterm, static_cast<int>(net_ids.size())).first->second;
        if (std::find(unit.nets.begin(), unit.nets.end(), id) == unit.nets.end())
          unit.nets.push_back(id);
      };
      for (CDB_ATOM_NODE* atom : atoms_of(unit)) {
        for (CDB_ATOM_OTERM* oterm : atom->oterms())
          if (oterm->get_first_fanout()) add(oterm);
        for (CDB_ATOM_ITERM* iterm : atom->iterms())
          if (iterm->get_source() && !iterm->is_global() && iterm->get_port_type() != DB_CLOCK)
            add(iterm->get_source());
      }
    }
    m_net_units.assign(net_ids.size(), {});
    for (size_t u = 0; u < m_units.size(); ++u)
      for (int net : m_units[u].nets) m_net_units[net].push_back(static_cast<int>(u));
    // A net shared by more than 64 units keeps its id in the units' lists but attracts no unit,
    // because its unit list is emptied.
    for (std::vector<int>& units : m_net_units)
      if (units.size() > MAX_ATTRACTION_UNITS) units.clear();
  }

  static std::vector<CDB_ATOM_NODE*> atoms_of(const PACK_UNIT& unit) {
    std::vector<CDB_ATOM_NODE*> atoms = unit.registers;
    if (unit.lut) atoms.insert(atoms.begin(), unit.lut);
    return atoms;
  }

  // A LUT with registers goes in as a half-ALE pair so the placer keeps them together. A bare LUT
  // or a lone register goes in free.
  static void add_to(LBLK_TX_ON_ATOMS& tx, const PACK_UNIT& unit) {
    if (unit.lut && !unit.registers.empty())
      tx.add_half_ale(unit.lut, unit.registers[0],
                      unit.registers.size() > 1 ? unit.registers[1] : nullptr);
    else
      tx.add_atom(unit.lut ? unit.lut : unit.registers[0]);
  }

  template <class NEXT>
  PACK_LAB fill_lab(int seed, NEXT& next_unclustered) {
    LBLK_TX_ON_ATOMS tx;
    LBLK_LAB lab;
    int luts = 0, registers = 0, refusals = 0;
    std::unordered_map<int, int> gains;
    std::unordered_set<int> refused;
    // Tries the transaction so far plus this unit on a fresh LBLK_LAB. The unit is kept only if
    // apply succeeds and nothing is left unplaced. The cheap fragment counts are checked first, so
    // apply is skipped when they already overflow.
    auto try_add = [&](int u) {
      const PACK_UNIT& unit = m_units[u];
      const int unit_luts = unit.lut ? 1 : 0;
      const int unit_registers = static_cast<int>(unit.registers.size());
      LBLK_TX_ON_ATOMS candidate = tx;
      add_to(candidate, unit);
      LBLK_LAB state;
      if (luts + unit_luts > LUTS_PER_LAB || registers + unit_registers > REGISTERS_PER_LAB ||
          !state.apply(candidate, m_opts) || !state.get_unplaced_atoms().empty())
        return false;
      tx = std::move(candidate);
      lab = std::move(state);
      luts += unit_luts;
      registers += unit_registers;
      m_clustered[u] = true;
      gains.erase(u);
      // Each unclustered unit gains one for every net it shares with the added unit, so a unit on
      // two of its nets gains 2.
      for (int net : unit.nets)
        for (int other : m_net_units[net])
          if (!m_clustered[other]) ++gains[other];
      return true;
    };
    // The seed goes into an empty LAB, so failing here means the unit can never be packed.
    if (!try_add(seed))
      throw std::runtime_error(
          fmt::format("'{}' fits no empty LAB", atoms_of(m_units[seed])[0]->get_name()));
    // Stops after eight refused candidates, or once the counted fragments reach the LAB's slot
    // total.
    while (refusals < MAX_REFUSALS && luts + registers < LBLK_SLOTS_PER_LAB) {
      int best = -1, best_gain = 0;
      for (const auto& [u, gain] : gains)
        if (!refused.count(u) && (gain > best_gain || (gain == best_gain && u < best))) {
          best = u;
          best_gain = gain;
        }
      if (best < 0) {  // nothing attracts: fill up with the next seed, while it fits
        const int filler = next_unclustered();
        // A filler that does not fit ends this LAB; it stays unclustered and seeds a later LAB.
        if (filler < 0 || !try_add(filler)) break;
        continue;
      }
      // A refused unit is not tried again for this LAB, even if its gain grows later.
      if (!try_add(best)) {
        refused.insert(best);
        gains.erase(best);
        ++refusals;
      }
    }
    // The atoms as the last accepted state placed them.
    return PACK_LAB{lab.get_atoms()};
  }

  const CDB_ATOM_NETLIST& m_netlist;
  LBLK_OPTS m_opts;
  std::vector<PACK_UNIT> m_units;
  std::vector<std::vector<int>> m_net_units;
  std::vector<bool> m_clustered;
  PACK_RESULT m_result;
};

}  // namespace

PACK_RESULT pack_into_labs(const CDB_ATOM_NETLIST& netlist, int family) {
  return PACKER(netlist, family).run();
}
