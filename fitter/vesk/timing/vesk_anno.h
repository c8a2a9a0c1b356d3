// VESK_ANNO: re-annotates the interconnect edges a change touched with
// estimated delays before routing. Its regime is fixed at construction:
// write mode replaces an edge's delays by the estimate; delta mode remembers
// per destination node how far the host's delay is from the estimate and
// corrects later estimates by it, so re-annotated edges stay consistent with
// the host's own delays; table mode (before APL-BLE) asks a table timing model
// by the kinds of the two ends and uses no coordinates.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <vector>

#include "timing/vesk_timing_types.h"

class CMP_FACADE;
class CSU_TABLE_TIMING_MODEL;
class CDB_ATOM_NODE;
class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class PTI_DEM;
class TDB_NETLIST;
class TDB_NODE;
class TDB_EDGE;

// What a caller knows of a connection; -1 (or false) where it does not know.
struct VESK_DELAY_HINT {
  int x1 = -1, y1 = -1;  // driver
  int x2 = -1, y2 = -1;  // sink
  int src_lab = -1, sink_lab = -1;
  int src_ale = -1, sink_ale = -1;
  CDB_ATOM_ITERM* iterm = nullptr;  // required
  bool no_lut_check = false;
};

class VESK_ANNO {
 public:
  VESK_ANNO(CMP_FACADE* facade, TDB_NETLIST* netlist, int stage);
  ~VESK_ANNO();
  VESK_ANNO(const VESK_ANNO&) = delete;
  VESK_ANNO& operator=(const VESK_ANNO&) = delete;

  void annotate_all_edges();
  // The interconnect edges into the atom's inputs (only `iterm`'s, if given).
  void annotate_input_edges(const CDB_ATOM_NODE* atom, const CDB_ATOM_ITERM* iterm);
  // The interconnect edges out of the atom's outputs (only `oterm`'s and only
  // into `sinks`, if given).
  void annotate_output_edges(const CDB_ATOM_NODE* atom, const CDB_ATOM_OTERM* oterm,
                             const std::vector<CDB_ATOM_ITERM*>* sinks);
  // Writes one edge and invalidates its destination.
  void set_edge_delays(TDB_EDGE* edge, int max_rise, int max_fall, int min_rise, int min_fall);
  void set_delta(const TDB_NODE* node, const VESK_EDGE_DELAY& delta);
  // Four zeros for a node that has none stored.
  VESK_EDGE_DELAY get_delta(const TDB_NODE* node) const;
  void clear_input_deltas(const CDB_ATOM_NODE* atom);
  // Copies the input deltas of a duplicated atom to its copy's matching inputs.
  void inherit_deltas(const CDB_ATOM_OTERM* original, const CDB_ATOM_OTERM* copy);

  // The estimated delays of one connection into `out`; returns the single
  // estimate (mean of the two maximum delays), 0 without a driver or without
  // an estimator.
  int estimate_connection_delay(const VESK_DELAY_HINT& hint, VESK_EDGE_DELAY& out) const;

  // The delay cache: a delay per (source x, source y, destination x,
  // destination y), taken for every estimate between those coordinates; a
  // key keeps its first delay. Entry (0, 0, 0, 0) is also the default
  // connection delay of the timing interface.
  using DELAY_KEY = std::array<int, 4>;
  void cache_delay(const DELAY_KEY& key, int delay) { m_delay_cache.emplace(key, delay); }
  // Null when the key has no entry.
  const int* cached_delay(const DELAY_KEY& key) const;

  bool use_curr_anno() const { return m_use_curr_anno; }
  // False with vesk_pti_dem off outside table mode: then nothing is estimated.
  bool has_estimator() const { return m_table_mode || m_pti_dem; }
  int max_intra_lab() const { return m_max_intra_lab; }

 private:
  struct LAB_POS {
    int lab = -1;
    int ale = -1;
  };
  LAB_POS lab_position(const CDB_ATOM_NODE* atom) const;
  static void complete_hint(VESK_DELAY_HINT& hint, const LAB_POS& src, const LAB_POS& sink,
                            CDB_ATOM_ITERM* iterm);
  bool preserved_vimo(const CDB_ATOM_NODE* atom) const;
  bool is_qualifying(const TDB_EDGE* edge) const;
  // Coordinates of the ends; always true (all -1) in table mode.
  bool locate_source(const CDB_ATOM_OTERM* oterm, VESK_DELAY_HINT& hint) const;
  bool locate_sink(const CDB_ATOM_ITERM* iterm, VESK_DELAY_HINT& hint) const;
  int estimate_from_table(const CDB_ATOM_ITERM* iterm, const CDB_ATOM_OTERM* driver, VESK_EDGE_DELAY& out) const;
  // Outside fix-up mode an edge between two placed atoms keeps the host's delay.
  bool keeps_host_delay(const CDB_ATOM_NODE* src, const CDB_ATOM_NODE* sink) const;
  // Estimate, delta correction, messages and write of one edge.
  void annotate_edge(TDB_EDGE* edge, VESK_DELAY_HINT& hint);
  void check_equal_delays(int max_rise, int max_fall, int min_rise, int min_fall) const;

  TDB_NETLIST* m_tdb_netlist;
  std::unique_ptr<CSU_TABLE_TIMING_MODEL> m_timing_model;
  PTI_DEM* m_pti_dem = nullptr;
  std::vector<VESK_EDGE_DELAY> m_deltas;
  std::map<DELAY_KEY, int> m_delay_cache;
  int m_stage;
  int m_family = 0;
  int m_max_intra_lab = 0;
  int m_lut_input = -1;
  bool m_fixup = false;
  bool m_table_mode = false;
  bool m_use_curr_anno = false;
  bool m_show_anno = false;
  bool m_preserve_vimo = false;
  bool m_anno_4_delays = false;
  bool m_use_min_delta = false;
  bool m_anno_rf = false;
};

// The design's estimate of a connection from (x1, y1) to (x2, y2) into
// `sink`; 0 without an annotator.
int vesk_estimate_connection_delay(int x1, int y1, int x2, int y2, CDB_ATOM_ITERM* sink);
