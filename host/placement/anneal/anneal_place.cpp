/*
 * Places packed blocks (LABs, I/O pads and DSP blocks) on device sites by simulated annealing,
 * minimising the sum of net bounding boxes plus a scaled, weighted length of timing connections,
 * then writes the chosen sites onto the atoms. ANNEALER::run() works in a fixed order: collect
 * sites, build nets from atom fanouts, build timing connections, make a start placement (from a
 * previous result or random), then anneal by swapping blocks between sites of their kind. Each
 * swap's cost change is computed incrementally over the touched nets and connections and only
 * stored by commit() when the move is accepted. anneal_write_locations() then sets atom locations
 * and puts each block the annealer did not place on the free RAM or DSP site nearest its placed
 * neighbours.
 */
#include "anneal/anneal_place.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_oterm.h"
#include "dev/dev_device.h"
#include "dev/dev_element.h"
#include "dev/dygr_place_info.h"
#include "lblk/lblk_geometry.h"
#include "lblk/lblk_rules.h"

namespace {

// Temperatures stop once a typical net could no longer get worse by this
// fraction of its length.
constexpr double EXIT_FRACTION = 0.005;
// Caps the number of temperature steps even when the exit test in anneal() has not yet fired.
constexpr int MAX_TEMPERATURES = 500;
// A fresh anneal starts at 20 standard deviations of the cost change of random moves, so nearly
// every move is accepted at first.
constexpr double INITIAL_T_FACTOR = 20.0;
// A refinement starts cool, with short moves.
constexpr double REFINE_T_FACTOR = 1.0;
constexpr int REFINE_RANGE = 3;

// A timing connection between two distinct blocks; its cost is weight times the Manhattan distance
// between them.
struct CONNECTION {
  int a, b;  // blocks
  double weight;
};

// LAB sites keep DEV_ILLEGAL_GLOBAL_ID as gid; DSP sites keep their place block id.
struct SITE {
  int x, y;
  unsigned gid;  // I/O sites: the pad block
};

class ANNEALER {
 public:
  ANNEALER(const PACK_RESULT& packed, const DEV_DEVICE& device, const ANNEAL_OPTIONS& options)
      : m_packed(packed), m_device(device), m_options(options), m_rng(options.seed) {}

  // Each step needs the previous one: build_nets uses the DSP list from collect_sites,
  // build_connections uses the block map from build_nets, and initial_placement sizes its arrays
  // from both. The reported wirelength is m_cost, the bounding-box sum without the timing term.
  ANNEAL_RESULT run() {
    collect_sites();
    build_nets();
    build_connections();
    initial_placement();
    anneal();
    ANNEAL_RESULT result;
    for (int k = 0; k < num_dsps(); ++k) result.dsp_gids.push_back(m_dsp_sites[m_site_of[first_dsp() + k]].gid);
    for (size_t b = 0; b < m_packed.labs.size(); ++b) {
      const SITE& s = m_lab_sites[m_site_of[b]];
      result.lab_sites.emplace_back(s.x, s.y);
    }
    for (size_t p = 0; p < m_packed.pads.size(); ++p)
      result.pad_gids.push_back(m_io_sites[m_site_of[m_packed.labs.size() + p]].gid);
    result.wirelength = m_cost;
    return result;
  }

 private:
  // Blocks: the LABs, then the pads, then the DSP blocks.
  int num_labs() const { return static_cast<int>(m_packed.labs.size()); }
  // For example, 10 LABs and 4 pads put the first DSP block at index 14.
  int first_dsp() const { return num_labs() + static_cast<int>(m_packed.pads.size()); }
  int num_dsps() const { return static_cast<int>(m_dsps.size()); }
  int num_blocks() const { return first_dsp() + num_dsps(); }
  bool is_lab(int block) const { return block < num_labs(); }
  bool is_dsp(int block) const { return block >= first_dsp(); }
  std::vector<SITE>& sites_of(int block) { return is_lab(block) ? m_lab_sites : is_dsp(block) ? m_dsp_sites : m_io_sites; }
  std::vector<int>& occupant_of(int block) {
    return is_lab(block) ? m_lab_occupant : is_dsp(block) ? m_dsp_occupant : m_io_occupant;
  }

  // n must be positive; the result lies in [0, n).
  uint32_t random(uint32_t n) { return m_rng() % n; }
  // Keeps the top 24 of the 32 random bits and scales them into [0, 1).
  double random_unit() { return (m_rng() >> 8) * (1.0 / (1u << 24)); }

  void collect_sites() {
    const DYGR_PLACE_INFO* info = m_device.get_die_info()->get_place_info();
    const int nx = m_device.get_nx(), ny = m_device.get_ny();
    // Grid indexed as x * ny + y; -1 marks a position without a LAB site.
    m_lab_site_at.assign(static_cast<size_t>(nx) * ny, -1);
    for (int x = 0; x < nx; ++x)
      for (int y = 0; y < ny; ++y) {
        // A position counts as a LAB site when its slot 0 has a valid gid.
        if (info->get_lab_slot_gid(x, y, 0) != DEV_ILLEGAL_GLOBAL_ID) {
          m_lab_site_at[x * ny + y] = static_cast<int>(m_lab_sites.size());
          m_lab_sites.push_back({x, y, DEV_ILLEGAL_GLOBAL_ID});
        }
        // Collects every pad at (x, y), stopping at the first z without one.
        for (int z = 0;; ++z) {
          const unsigned gid = info->get_gid_at(DEV_ELEMENT_IO_PAD, x, y, z);
          if (gid == DEV_ILLEGAL_GLOBAL_ID) break;
          m_io_sites.push_back({x, y, gid});
        }
      }
    if (m_lab_sites.size() < m_packed.labs.size() || m_io_sites.size() < m_packed.pads.size())
      throw std::runtime_error(fmt::format(
          "the device has {} LAB sites and {} I/O pads; the design needs {} and {}",
          m_lab_sites.size(), m_io_sites.size(), m_packed.labs.size(), m_packed.pads.size()));
    for (const CDB_ATOM_NODE* block : m_packed.blocks)
      if (block->is_mac()) m_dsps.push_back(block);
    // DSP sites are gathered in gid order, and only when the design has DSP blocks.
    for (unsigned gid = 0; gid < info->get_num_place_blocks() && !m_dsps.empty(); ++gid) {
      const DYGR_PLACE_BLOCK* site = info->get_place_block(gid);
      if (site->get_element_enum() == DEV_ELEMENT_DSP) m_dsp_sites.push_back({site->get_x(), site->get_y(), gid});
    }
    if (m_dsp_sites.size() < m_dsps.size())
      throw std::runtime_error(fmt::format("the device has {} DSP sites; the design needs {}", m_dsp_sites.size(),
                                           m_dsps.size()));
  }

  void build_nets() {
    std::vector<std::pair<const CDB_ATOM_NODE*, int>> atoms;  // in block order
    for (int b = 0; b < num_labs(); ++b)
      for (const CDB_ATOM_NODE* atom : m_packed.labs[b].slots)
        if (atom) atoms.emplace_back(atom, b);
    for (size_t p = 0; p < m_packed.pads.size(); ++p)
      atoms.emplace_back(m_packed.pads[p], num_labs() + static_cast<int>(p));
    for (int k = 0; k < num_dsps(); ++k) atoms.emplace_back(m_dsps[k], first_dsp() + k);
    m_block_of = std::unordered_map<const CDB_ATOM_NODE*, int>(atoms.begin(), atoms.end());
    const auto& block_of = m_block_of;
    m_block_nets.assign(num_blocks(), {});
    for (const auto& [atom, block] : atoms)
      for (const CDB_ATOM_OTERM* oterm : atom->oterms()) {
        // The driver's block comes first; loads on atoms outside every block are ignored.
        std::vector<int> pins{block};
        bool clock = false;
        for (const CDB_ATOM_ITERM* load : oterm->fanout()) {
          // A net with any clock or global load is left out of the wirelength entirely.
          clock |= load->get_port_type() == DB_CLOCK || load->is_global();
          auto it = block_of.find(load->get_my_node());
          if (it != block_of.end()) pins.push_back(it->second);
        }
        // Each block appears once per net, e.g. loads in LABs 3, 3 and 7 driven from LAB 3 give
        // pins {3, 7}; a net inside one block is skipped because moves cannot change it.
        std::sort(pins.begin(), pins.end());
        pins.erase(std::unique(pins.begin(), pins.end()), pins.end());
        if (clock || pins.size() < 2) continue;
        for (int b : pins) m_block_nets[b].push_back(static_cast<int>(m_nets.size()));
        m_nets.push_back(std::move(pins));
      }
    m_net_cost.assign(m_nets.size(), 0);
    // Stamps start at 0 and delta() raises m_stamp before use, so no net counts as visited on the
    // first delta.
    m_net_stamp.assign(m_nets.size(), 0);
  }

  void build_connections() {
    m_block_connections.assign(num_blocks(), {});
    for (const ANNEAL_CONNECTION& c : m_options.timing) {
      auto from = m_block_of.find(c.from), to = m_block_of.find(c.to);
      // A connection counts only when both ends are atoms of different blocks and its weight is
      // positive.
      if (from == m_block_of.end() || to == m_block_of.end() || from->second == to->second ||
          c.weight <= 0)
        continue;
      m_block_connections[from->second].push_back(static_cast<int>(m_connections.size()));
      m_block_connections[to->second].push_back(static_cast<int>(m_connections.size()));
      m_connections.push_back({from->second, to->second, c.weight});
    }
    m_connection_length.assign(m_connections.size(), 0);
    m_connection_stamp.assign(m_connections.size(), 0);
  }

  int connection_length(int c) const {
    const CONNECTION& k = m_connections[c];
    return std::abs(m_x[k.a] - m_x[k.b]) + std::abs(m_y[k.a] - m_y[k.b]);
  }

  // Where the start placement has each block.
  void start_placement() {
    // Needs a start with one LAB position per LAB and one pad gid per pad; at() throws when a gid
    // is not a site of this device.
    std::unordered_map<unsigned, int> io_site_of_gid;
    for (size_t i = 0; i < m_io_sites.size(); ++i)
      io_site_of_gid[m_io_sites[i].gid] = static_cast<int>(i);
    std::unordered_map<unsigned, int> dsp_site_of_gid;
    for (size_t i = 0; i < m_dsp_sites.size(); ++i) dsp_site_of_gid[m_dsp_sites[i].gid] = static_cast<int>(i);
    const ANNEAL_RESULT& start = *m_options.start;
    const int ny = m_device.get_ny();
    // Indices below first_dsp() are LABs and pads.
    for (int b = 0; b < first_dsp(); ++b) {
      const int site =
          is_lab(b) ? m_lab_site_at[start.lab_sites[b].first * ny + start.lab_sites[b].second]
                    : io_site_of_gid.at(start.pad_gids[b - num_labs()]);
      occupant_of(b)[site] = b;
      set_site(b, site);
    }
    // A start without DSP sites leaves them to the random start.
    for (int k = 0; k < num_dsps() && start.dsp_gids.size() == m_dsps.size(); ++k) {
      // DSP sites from the start are used only when their count equals the design's DSP count.
      const int site = dsp_site_of_gid.at(start.dsp_gids[k]);
      m_dsp_occupant[site] = first_dsp() + k;
      set_site(first_dsp() + k, site);
    }
  }

  // collect_sites() checked that each kind has at least as many sites as blocks, so a free site is
  // always found.
  void random_site(int b) {
    std::vector<int>& occupant = occupant_of(b);
    int site;
    do site = static_cast<int>(random(static_cast<uint32_t>(occupant.size())));
    while (occupant[site] >= 0);
    occupant[site] = b;
    set_site(b, site);
  }

  void initial_placement() {
    m_site_of.assign(num_blocks(), -1);
    m_x.assign(num_blocks(), 0);
    m_y.assign(num_blocks(), 0);
    m_lab_occupant.assign(m_lab_sites.size(), -1);
    m_io_occupant.assign(m_io_sites.size(), -1);
    m_dsp_occupant.assign(m_dsp_sites.size(), -1);
    if (m_options.start) start_placement();
    // Runs after the start placement, so random sites never land on a site the start already took.
    for (int b = 0; b < num_blocks(); ++b)
      if (m_site_of[b] < 0) random_site(b);
    m_cost = 0;
    for (size_t n = 0; n < m_nets.size(); ++n)
      m_cost += m_net_cost[n] = net_cost(static_cast<int>(n));
    m_timing_cost = 0;
    for (size_t c = 0; c < m_connections.size(); ++c) {
      m_connection_length[c] = connection_length(static_cast<int>(c));
      m_timing_cost += m_connections[c].weight * m_connection_length[c];
    }
    // Scales timing so that, at the start, it weighs timing_tradeoff times the wirelength:
    // wirelength 1000, timing 250 and tradeoff 0.5 give scale 2 and a timing term of 500. Without
    // timing cost the scale stays 0.
    if (m_timing_cost > 0)
      m_timing_scale = m_options.timing_tradeoff * static_cast<double>(m_cost) / m_timing_cost;
  }

  // Half-perimeter of the net's bounding box: blocks at (1,2), (4,2) and (3,6) give 3 + 4 = 7.
  long net_cost(int net) const {
    int xl = INT32_MAX, xh = INT32_MIN, yl = INT32_MAX, yh = INT32_MIN;
    for (int b : m_nets[net]) {
      xl = std::min(xl, m_x[b]);
      xh = std::max(xh, m_x[b]);
      yl = std::min(yl, m_y[b]);
      yh = std::max(yh, m_y[b]);
    }
    return (xh - xl) + (yh - yl);
  }

  // Keeps the cached coordinates in step with the site, as cost functions read m_x and m_y.
  void set_site(int b, int site) {
    m_site_of[b] = site;
    const SITE& s = sites_of(b)[site];
    m_x[b] = s.x;
    m_y[b] = s.y;
  }

  // A site of the block's kind within `range` of it, or -1.
  int pick_target(int b, int range) {
    // Up to 8 random tries; DSP blocks and pads sample any site of their kind and reject those out
    // of range, LABs sample an offset in a square window.
    const SITE& from = sites_of(b)[m_site_of[b]];
    const int nx = m_device.get_nx(), ny = m_device.get_ny();
    if (is_dsp(b)) {  // DSP blocks: any DSP site within range
      for (int tries = 0; tries < 8; ++tries) {
        const int site = static_cast<int>(random(static_cast<uint32_t>(m_dsp_sites.size())));
        if (site != m_site_of[b] && std::abs(m_dsp_sites[site].x - from.x) <= range &&
            std::abs(m_dsp_sites[site].y - from.y) <= range)
          return site;
      }
      return -1;
    }
    // For pads only the row distance is limited.
    if (!is_lab(b)) {  // I/O pads: any pad within range of the row, on either side
      for (int tries = 0; tries < 8; ++tries) {
        const int site = static_cast<int>(random(static_cast<uint32_t>(m_io_sites.size())));
        if (site != m_site_of[b] && std::abs(m_io_sites[site].y - from.y) <= range) return site;
      }
      return -1;
    }
    for (int tries = 0; tries < 8; ++tries) {
      // Offsets lie in [-range, range]; range 3 gives random(7) - 3.
      const int x = from.x + static_cast<int>(random(2 * range + 1)) - range;
      const int y = from.y + static_cast<int>(random(2 * range + 1)) - range;
      if (x < 0 || y < 0 || x >= nx || y >= ny) continue;
      const int site = m_lab_site_at[x * ny + y];
      if (site >= 0 && site != m_site_of[b]) return site;
    }
    return -1;
  }

  // Moves `b` to `site`, swapping with its occupant; returns the occupant.
  int swap_into(int b, int site) {
    // The target may be empty (occupant -1), in which case -1 is returned; calling this again with
    // the old site undoes the swap.
    std::vector<int>& occupant = occupant_of(b);
    const int old_site = m_site_of[b];
    const int other = occupant[site];
    occupant[site] = b;
    occupant[old_site] = other;
    set_site(b, site);
    if (other >= 0) set_site(other, old_site);
    return other;
  }

  // The cost change of the last swap over the nets and connections of `a`
  // and `b`; the new costs wait for commit().
  double delta(int a, int b) {
    // The stamp makes a net or connection shared by both blocks count once; a negative block is an
    // empty target and is skipped.
    ++m_stamp;
    m_changed.clear();
    m_changed_connections.clear();
    m_pending_wirelength = 0;
    m_pending_timing = 0;
    for (int block : {a, b}) {
      if (block < 0) continue;
      for (int net : m_block_nets[block]) {
        if (m_net_stamp[net] == m_stamp) continue;
        m_net_stamp[net] = m_stamp;
        const long cost = net_cost(net);
        m_pending_wirelength += cost - m_net_cost[net];
        m_changed.emplace_back(net, cost);
      }
      for (int c : m_block_connections[block]) {
        if (m_connection_stamp[c] == m_stamp) continue;
        m_connection_stamp[c] = m_stamp;
        const int length = connection_length(c);
        m_pending_timing += m_connections[c].weight * (length - m_connection_length[c]);
        m_changed_connections.emplace_back(c, length);
      }
    }
    // Same weighting as total_cost(), so accepting the move changes the total by exactly this
    // amount.
    return static_cast<double>(m_pending_wirelength) + m_timing_scale * m_pending_timing;
  }

  // Must follow the delta() of the accepted move, since the next delta() clears the pending
  // changes.
  void commit() {
    for (const auto& [net, cost] : m_changed) m_net_cost[net] = cost;
    for (const auto& [c, length] : m_changed_connections) m_connection_length[c] = length;
    m_cost += m_pending_wirelength;
    m_timing_cost += m_pending_timing;
  }

  double total_cost() const { return static_cast<double>(m_cost) + m_timing_scale * m_timing_cost; }

  // One move at temperature t (0: only improvements); true when accepted.
  bool try_move(double t, int range) {
    const int b = static_cast<int>(random(static_cast<uint32_t>(num_blocks())));
    const int site = pick_target(b, range);
    if (site < 0) return false;
    const int old_site = m_site_of[b];
    const int other = swap_into(b, site);
    const double change = delta(b, other);
    // Metropolis rule: a change of 2 at t = 4 is accepted with probability exp(-0.5), about 0.61;
    // at t = 0 only non-increasing moves pass.
    if (change <= 0 || (t > 0 && random_unit() < std::exp(-change / t))) {
      commit();
      return true;
    }
    // Only positions are restored; cached costs stay as they were because commit() was not called.
    swap_into(b, old_site);
    return false;
  }

  // `factor` standard deviations of the cost change of random moves within `range`.
  double initial_temperature(int range, double factor) {
    const int samples = std::max(1, num_blocks());
    double sum = 0, sum_sq = 0;
    for (int i = 0; i < samples; ++i) {
      const int b = static_cast<int>(random(static_cast<uint32_t>(num_blocks())));
      const int site = pick_target(b, range);
      if (site < 0) continue;
      const int old_site = m_site_of[b];
      // Sampled moves are always undone and never committed, so the placement is unchanged
      // afterwards.
      const double change = delta(b, swap_into(b, site));
      swap_into(b, old_site);
      sum += change;
      sum_sq += change * change;
    }
    const double mean = sum / samples;
    // The small addend keeps t positive when every sampled change is equal.
    return factor * std::sqrt(std::max(0.0, sum_sq / samples - mean * mean)) + 1e-9;
  }

  void anneal() {
    // Nothing to improve without nets or with fewer than two blocks.
    if (m_nets.empty() || num_blocks() < 2) return;
    const int moves = std::max(1, static_cast<int>(m_options.moves_per_block * num_blocks()));
    const int max_range = std::max(m_device.get_nx(), m_device.get_ny());
    // A refinement of a start placement keeps moves short; a fresh anneal may move across the
    // whole device.
    double range = m_options.start ? REFINE_RANGE : max_range;
    double t = initial_temperature(static_cast<int>(range),
                                   m_options.start ? REFINE_T_FACTOR : INITIAL_T_FACTOR);
    for (int step = 0; step < MAX_TEMPERATURES; ++step) {
      // Stops once t drops below 0.5% of the average cost per net: total cost 2000 over 100 nets
      // stops below t = 0.1.
      if (t < EXIT_FRACTION * total_cost() / m_nets.size()) break;
      int accepted = 0;
      for (int i = 0; i < moves; ++i) accepted += try_move(t, static_cast<int>(range));
      const double rate = static_cast<double>(accepted) / moves;
      // High acceptance cools fast, middle acceptance slowly.
      t *= rate > 0.96 ? 0.5 : rate > 0.8 ? 0.9 : rate > 0.15 ? 0.95 : 0.8;
      // An acceptance rate of 0.44 keeps the range; rate 0.2 shrinks it by 0.76, and it stays
      // between 1 and the device size.
      range = std::clamp(range * (0.56 + rate), 1.0, static_cast<double>(max_range));
    }
    // A final pass accepting only improvements with one-step moves.
    for (int i = 0; i < moves; ++i) try_move(0, 1);
  }

  const PACK_RESULT& m_packed;
  const DEV_DEVICE& m_device;
  const ANNEAL_OPTIONS& m_options;
  std::mt19937 m_rng;
  std::vector<const CDB_ATOM_NODE*> m_dsps;  // the DSP blocks of packed.blocks, in order
  std::vector<SITE> m_lab_sites, m_io_sites, m_dsp_sites;
  std::vector<int> m_lab_site_at;  // x * ny + y -> LAB site, -1 none
  std::vector<int> m_lab_occupant, m_io_occupant, m_dsp_occupant;
  std::vector<int> m_site_of;            // per block
  std::vector<int> m_x, m_y;             // per block: its site's position
  std::vector<std::vector<int>> m_nets;  // blocks of each net
  std::vector<std::vector<int>> m_block_nets;
  std::vector<long> m_net_cost;
  std::vector<unsigned> m_net_stamp;
  // Nets the last delta() touched, with their new costs, applied by commit().
  std::vector<std::pair<int, long>> m_changed;
  std::unordered_map<const CDB_ATOM_NODE*, int> m_block_of;
  std::vector<CONNECTION> m_connections;
  std::vector<std::vector<int>> m_block_connections;
  std::vector<int> m_connection_length;
  std::vector<unsigned> m_connection_stamp;
  std::vector<std::pair<int, int>> m_changed_connections;  // (connection, length)
  // Cost changes of the last delta(), added to the totals by commit().
  long m_pending_wirelength = 0;
  double m_pending_timing = 0;
  double m_timing_cost = 0;
  // Multiplies the timing cost so it is comparable to wirelength; 0 when there is no timing cost.
  double m_timing_scale = 0;  // (net, cost) of the move being tried
  unsigned m_stamp = 0;
  // Sum of all net bounding boxes for the current placement.
  long m_cost = 0;
};

}  // namespace

// Throws std::runtime_error when the device lacks sites for the design or a start placement names
// an unknown site.
ANNEAL_RESULT anneal_place(const PACK_RESULT& packed, const DEV_DEVICE& device,
                           const ANNEAL_OPTIONS& options) {
  return ANNEALER(packed, device, options).run();
}

// The placement must come from anneal_place() with the same packed design and device, as sites are
// read by index.
void anneal_write_locations(const PACK_RESULT& packed, const ANNEAL_RESULT& placement,
                            const DEV_DEVICE& device) {
  const DYGR_PLACE_INFO* info = device.get_die_info()->get_place_info();
  auto place = [&](CDB_ATOM_NODE* atom, unsigned gid) {
    const DYGR_PLACE_BLOCK* block = info->get_place_block(gid);
    atom->set_location(gid, block->get_element_enum());
    atom->set_eplace_location(static_cast<float>(block->get_x()),
                              static_cast<float>(block->get_y()));
  };
  for (size_t l = 0; l < packed.labs.size(); ++l) {
    const auto [x, y] = placement.lab_sites[l];
    const std::vector<CDB_ATOM_NODE*>& slots = packed.labs[l].slots;
    for (int s = 0; s < static_cast<int>(slots.size()); ++s) {
      if (!slots[s]) continue;
      place(slots[s], info->get_lab_slot_gid(x, y, s));
      // Atoms that lblk_takes_dedicated_path() selects also get their data input marked as a
      // dedicated path.
      if (lblk_takes_dedicated_path(slots, s))
        slots[s]->get_input_term_by_type(DB_DATA_IN)->set_dedicated_path(true);
    }
  }
  for (size_t p = 0; p < packed.pads.size(); ++p) place(packed.pads[p], placement.pad_gids[p]);
  // DSP blocks take the annealer's sites; the memory blocks go, in netlist
  // order, to the free site of their kind nearest to the centre of the placed
  // atoms they connect to.
  std::unordered_set<unsigned> taken;
  size_t dsp = 0;
  // DSP gids are given in packed.blocks order, the same order the annealer collected them in.
  for (CDB_ATOM_NODE* block : packed.blocks)
    if (block->is_mac() && dsp < placement.dsp_gids.size()) {
      taken.insert(placement.dsp_gids[dsp]);
      place(block, placement.dsp_gids[dsp++]);
    }
  for (CDB_ATOM_NODE* block : packed.blocks) {
    // When the annealer placed no DSP blocks, they are placed here like memory blocks.
    if (block->is_mac() && !placement.dsp_gids.empty()) continue;
    double cx = 0, cy = 0;
    int count = 0;
    auto add = [&](const CDB_ATOM_NODE* other) {
      int x = -1, y = -1;
      // Only neighbours with a non-negative location count, which includes blocks placed earlier
      // in this loop, so netlist order affects the result.
      if (other == block || !other->get_eplace_location(x, y) || x < 0 || y < 0) return;
      cx += x;
      cy += y;
      ++count;
    };
    for (const CDB_ATOM_ITERM* iterm : block->iterms())
      if (iterm->get_source() && !iterm->is_global()) add(iterm->get_source()->get_my_node());
    for (const CDB_ATOM_OTERM* oterm : block->oterms())
      for (const CDB_ATOM_ITERM* load : oterm->fanout()) add(load->get_my_node());
    // A block without placed neighbours is placed nearest (0, 0).
    if (count) cx /= count, cy /= count;
    const DEV_ELEMENT_ENUM kind = block->is_mac() ? DEV_ELEMENT_DSP : DEV_ELEMENT_RAM;
    unsigned best = DEV_ILLEGAL_GLOBAL_ID;
    double best_distance = 0;
    for (unsigned gid = 0; gid < info->get_num_place_blocks(); ++gid) {
      const DYGR_PLACE_BLOCK* site = info->get_place_block(gid);
      if (site->get_element_enum() != kind || taken.count(gid)) continue;
      const double distance = std::abs(site->get_x() - cx) + std::abs(site->get_y() - cy);
      // Ties keep the lowest gid.
      if (best == DEV_ILLEGAL_GLOBAL_ID || distance < best_distance) best = gid, best_distance = distance;
    }
    if (best == DEV_ILLEGAL_GLOBAL_ID)
      throw std::runtime_error(fmt::format("the device has no free site for block '{}'", block->get_name()));
    taken.insert(best);
    place(block, best);
  }
}
