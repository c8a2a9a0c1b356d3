// The RACAD manager of one call: applies clock-edge skews to the timing
// netlist and takes them out again (see skew/vesk_racad.h for the callers'
// protocol). While applied it watches the timing netlist, so a clock edge
// deleted meanwhile is skipped and one duplicated meanwhile (a register copy)
// gets the delays of the edge it copies back on removal. The host keeps a
// sink's clock-delay setting and row clock on the edge the skew flows skew:
// an edge whose sink changed either while applied keeps the delays the
// change gave it.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "skew/vesk_racad.h"
#include "tdb/tdb_callback.h"
#include "tdb/tdb_types.h"
#include "timing/vesk_timing_types.h"
#include "ztl/ztl_hash_lite.h"

class CDB_ATOM_ITERM;
class TDB_NETLIST;
class VESK_TDB_API;

class VESK_RACAD_MGR : public TDB_CALLBACK_INTERFACE {
 public:
  VESK_RACAD_MGR();
  // Detaches an attached observer and puts saved delays back: a call that
  // ends without removing leaves the timing as it found it.
  ~VESK_RACAD_MGR() override;
  VESK_RACAD_MGR(const VESK_RACAD_MGR&) = delete;
  VESK_RACAD_MGR& operator=(const VESK_RACAD_MGR&) = delete;

  // Found a timing netlist at construction; an inactive manager applies and
  // removes nothing.
  bool is_active() const { return m_active; }
  VESK_RACAD_MODE mode() const { return m_racad_mode; }
  void set_mode(VESK_RACAD_MODE mode) { m_racad_mode = mode; }
  // True while applying: a nested flow asking for RACAD is refused.
  bool is_applying() const { return m_applying; }

  // Applies in the current mode (set first).
  void apply_racad(bool set_settings);
  // Writes the saved delays back and forgets them; the skew map is emptied
  // unless the mode is 1.
  void remove_racad();

  void tdb_callback_edge_delete(TDB_EDGE* edge, TDB_NETLIST* netlist) override;
  void tdb_callback_edge_was_marked_as_duplicate(TDB_EDGE* edge, TDB_EDGE* target) override;

 private:
  using DELAY_MAP = std::map<int, std::vector<TDB_4_DELAYS>>;  // edge id -> delays per loaded corner
  // What decides a clock sink's edge delay in the netlist: the register's
  // clock-delay setting, the row clock it is routed on and that row clock's
  // setting.
  struct CLOCK_SETTING {
    int datum;
    int rowclock;  // -1 on none
    int rowclock_setting;
    bool operator==(const CLOCK_SETTING&) const = default;
  };
  struct SAVED_EDGE {
    std::vector<VESK_EDGE_DELAY> delays;  // per loaded corner
    CLOCK_SETTING setting;                // the sink's when the delays were saved
  };

  void collect_clock_edges(DELAY_MAP& map);
  void write_edge_delays(const DELAY_MAP& map);
  void run_skew_flow();
  std::vector<std::pair<const CDB_ATOM_ITERM*, TDB_EDGE*>> clock_sink_edges() const;
  static CLOCK_SETTING clock_setting(const CDB_ATOM_ITERM* sink);
  void attach(bool on);
  void full_update();

  TDB_NETLIST* m_tdb_netlist = nullptr;
  VESK_TDB_API* m_tdb_api;
  DELAY_MAP m_unskewed_delays;                         // mode 1
  ZTL_HASH_LITE<TDB_EDGE*, SAVED_EDGE> m_org_4delay_map;  // modes 2 and 3
  VESK_RACAD_MODE m_racad_mode = VESK_RACAD_INVALID_MODE;
  bool m_active = false;
  bool m_had_utility = false;
  bool m_attached = false;
  bool m_applying = false;
  bool m_debug;
};

// Made by the entry for every strategy but 1024, deleted before the design.
void vesk_create_racad_mgr();
void vesk_delete_racad_mgr();
