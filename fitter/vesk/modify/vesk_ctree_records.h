// Change records of the modification context's edits. Undo and redo call the
// context's workers; the destructor finalises the state the record is in.
// Atom and terminal pointers are borrowed from the host netlist.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "modify/vesk_ctree.h"
#include "tdb/tdb_types.h"
#include "h/vesk_amu.h"

// An atom created (undo deletes) or deleted (undo brings it back).
class VESK_CTREE_ATOM_RECORD : public VESK_CTREE_CHANGE {
 public:
  VESK_CTREE_ATOM_RECORD(CDB_ATOM_NODE* atom, int is_deleted, int undo_deletes)
      : m_atom(atom), m_is_deleted(is_deleted), m_undo_deletes(undo_deletes) {}
  ~VESK_CTREE_ATOM_RECORD() override;
  void undo() override;
  void redo() override;
  void print() const override;

 private:
  CDB_ATOM_NODE* m_atom;
  int m_is_deleted;
  int m_undo_deletes;
};

// During a fast-recompile place fix-up a kept connect withdraws its driver
// from routing preservation; a driver deleted meanwhile is left alone (the
// host keeps deleted atoms' objects, so liveness tells).
class VESK_CTREE_CONNECT_RECORD : public VESK_CTREE_CHANGE {
 public:
  enum STATE { DISCONNECT, CONNECT };
  VESK_CTREE_CONNECT_RECORD(const VESK_CONNECTION& connection, bool annotate, bool was_connect);
  ~VESK_CTREE_CONNECT_RECORD() override;
  void undo() override;
  void redo() override;
  void print() const override;

 private:
  void apply();
  bool m_annotate;
  bool m_was_connect;
  VESK_CONNECTION m_connection;
  STATE m_state;
  CDB_ATOM_OTERM* m_preserved_driver = nullptr;
};

class VESK_CTREE_LUTMASK_RECORD : public VESK_CTREE_CHANGE {
 public:
  VESK_CTREE_LUTMASK_RECORD(CDB_ATOM_NODE* atom, uint64_t old_mask, uint64_t new_mask)
      : m_atom(atom), m_old_lutmask(atom->get_lutmask()), m_old_mask(old_mask), m_new_mask(new_mask),
        m_current_mask(new_mask) {}
  void undo() override;
  void redo() override;
  void print() const override;

 private:
  CDB_ATOM_NODE* m_atom;
  CDB_LUTMASK m_old_lutmask;  // as the atom held it, at its width
  uint64_t m_old_mask, m_new_mask, m_current_mask;
};

// A driver duplicated and some of its loads moved to the copy.
class VESK_CTREE_DUP_OTERM_RECORD : public VESK_CTREE_CHANGE {
 public:
  VESK_CTREE_DUP_OTERM_RECORD(CDB_ATOM_OTERM* source, CDB_ATOM_OTERM* duplicate,
                              std::vector<CDB_ATOM_ITERM*> loads)
      : m_source(source), m_duplicate(duplicate), m_loads(std::move(loads)) {}
  ~VESK_CTREE_DUP_OTERM_RECORD() override;
  void undo() override;
  void redo() override;
  void print() const override;

 private:
  CDB_ATOM_OTERM* m_source;
  CDB_ATOM_OTERM* m_duplicate;
  std::vector<CDB_ATOM_ITERM*> m_loads;
  bool m_in_force = true;
};

// Undo moves back only the loads that were moved: the target may have had
// loads of its own before.
class VESK_CTREE_MOVE_ALL_LOADS_RECORD : public VESK_CTREE_CHANGE {
 public:
  VESK_CTREE_MOVE_ALL_LOADS_RECORD(CDB_ATOM_OTERM* source, CDB_ATOM_OTERM* target,
                                   std::vector<CDB_ATOM_ITERM*> moved)
      : m_source(source), m_target(target), m_moved(std::move(moved)) {}
  void undo() override;
  void redo() override;
  void print() const override;

 private:
  CDB_ATOM_OTERM* m_source;
  CDB_ATOM_OTERM* m_target;
  std::vector<CDB_ATOM_ITERM*> m_moved;
};

// Loads moved to a new driver; made before the change.
class VESK_CTREE_CHANGE_ITERMS_SRC_RECORD : public VESK_CTREE_CHANGE {
 public:
  VESK_CTREE_CHANGE_ITERMS_SRC_RECORD(const std::vector<CDB_ATOM_ITERM*>& iterms,
                                      CDB_ATOM_OTERM* new_oterm);
  void undo() override;
  void redo() override;
  void print() const override;

 private:
  std::vector<CDB_ATOM_ITERM*> m_iterms;
  std::vector<TDB_NODE*> m_old_src_nodes;
  CDB_ATOM_OTERM* m_new_oterm;
  CDB_ATOM_OTERM* m_old_oterm;
  CDB_ATOM_OTERM* m_current_oterm;
};

// An unconnected input deleted; the terminal stays on its atom until the
// record is finalised in the deleted state. When the atom itself is deleted
// meanwhile, the terminal goes with it. The host keeps deleted atoms' objects,
// so the atom's liveness tells without a notifier subscription.
class VESK_CTREE_DELETE_ITERM_RECORD : public VESK_CTREE_CHANGE {
 public:
  enum STATE { DISCONNECT, CONNECT };
  explicit VESK_CTREE_DELETE_ITERM_RECORD(CDB_ATOM_ITERM* iterm);
  ~VESK_CTREE_DELETE_ITERM_RECORD() override;
  void undo() override { m_state = CONNECT; }
  void redo() override { m_state = DISCONNECT; }
  void print() const override;

 private:
  bool atom_known() const;
  STATE m_state = DISCONNECT;
  CDB_ATOM_ITERM* m_iterm;
  CDB_ATOM_NODE* m_atom;
};

class VESK_CTREE_INVERT_ITERM_RECORD : public VESK_CTREE_CHANGE {
 public:
  VESK_CTREE_INVERT_ITERM_RECORD(bool inverted, CDB_ATOM_ITERM* iterm)
      : m_inverted(inverted), m_iterm(iterm) {}
  void undo() override;
  void redo() override { undo(); }
  void print() const override;

 private:
  bool m_inverted;
  CDB_ATOM_ITERM* m_iterm;
};

class VESK_CTREE_BLE_LOCATION_RECORD : public VESK_CTREE_CHANGE {
 public:
  VESK_CTREE_BLE_LOCATION_RECORD(CDB_ATOM_NODE* atom, int new_x, int new_y, int old_x, int old_y);
  void undo() override;
  void redo() override { undo(); }
  void print() const override;

 private:
  CDB_ATOM_NODE* m_atom;
  int m_x, m_y;              // what the last application set
  int m_other_x, m_other_y;  // where the next undo or redo goes
};

class VESK_CTREE_ITERMS_A2C_SWAP : public VESK_CTREE_CHANGE {
 public:
  VESK_CTREE_ITERMS_A2C_SWAP(CDB_ATOM_ITERM* first, CDB_ATOM_ITERM* second)
      : m_first(first), m_second(second) {}
  void undo() override;
  void redo() override { undo(); }
  void print() const override;

 private:
  CDB_ATOM_ITERM* m_first;
  CDB_ATOM_ITERM* m_second;
};

// An atom put into a LAB slot or taken out (new LAB -1).
class VESK_CTREE_ADD_TO_LAB_RECORD : public VESK_CTREE_CHANGE {
 public:
  VESK_CTREE_ADD_TO_LAB_RECORD(CDB_ATOM_NODE* atom, int lab, int ale, int frag);
  void undo() override;
  void redo() override;
  void print() const override;

 private:
  CDB_ATOM_NODE* m_atom;
  int m_lab, m_ale, m_frag;
  int m_old_lab, m_old_frag, m_old_ale;
};

class VESK_CTREE_SETLOC_RECORD : public VESK_CTREE_CHANGE {
 public:
  VESK_CTREE_SETLOC_RECORD(CDB_ATOM_NODE* atom, int lab, float x, float y, bool annotate);
  void undo() override;
  void redo() override;
  void print() const override;

 private:
  CDB_ATOM_NODE* m_atom;
  int m_lab;
  float m_x, m_y;
  int m_old_lab, m_old_frag, m_old_ale;
  float m_old_x, m_old_y;
  bool m_annotate;
};

class VESK_CTREE_MOVE_TO_LAB_RECORD : public VESK_CTREE_CHANGE {
 public:
  VESK_CTREE_MOVE_TO_LAB_RECORD(CDB_ATOM_NODE* atom, int x, int y, int lab, int ale, int frag);
  void undo() override;
  void redo() override;
  void print() const override;

 private:
  CDB_ATOM_NODE* m_atom;
  int m_x, m_y, m_old_x = -1, m_old_y = -1;
  int m_lab, m_ale, m_frag;
  int m_old_lab, m_old_ale, m_old_frag;
};

class VESK_CTREE_GID_RECORD : public VESK_CTREE_CHANGE {
 public:
  VESK_CTREE_GID_RECORD(CDB_ATOM_NODE* atom, bool is_vimo_flop, unsigned new_gid);
  void undo() override;
  void redo() override;
  void print() const override;

 private:
  CDB_ATOM_NODE* m_atom;
  bool m_is_vimo_flop;
  unsigned m_old_gid, m_new_gid;
};

// The saved pin rotation of a LUT input changed by the roller.
class VESK_CTREE_SET_IPORT_RECORD : public VESK_CTREE_CHANGE {
 public:
  VESK_CTREE_SET_IPORT_RECORD(CDB_ATOM_ITERM* iterm, DB_INPUT_PORT_TYPE old_port,
                              DB_INPUT_PORT_TYPE new_port)
      : m_iterm(iterm), m_old_port(old_port), m_new_port(new_port) {}
  void undo() override;
  void redo() override;
  void print() const override;

 private:
  CDB_ATOM_ITERM* m_iterm;
  DB_INPUT_PORT_TYPE m_old_port, m_new_port;
};

// "DATAA".."DATAH" for the LUT data inputs, "UNKNOW" otherwise.
const char* vesk_lut_pin_name(int port_type);

// Edges of an atom re-annotated: on undo when deferred, on redo otherwise.
class VESK_CTREE_ANNO_RECORD : public VESK_CTREE_CHANGE {
 public:
  VESK_CTREE_ANNO_RECORD(CDB_ATOM_NODE* atom, bool in, bool out, bool on_undo)
      : m_atom(atom), m_in(in), m_out(out), m_on_undo(on_undo) {}
  void undo() override;
  void redo() override;
  void print() const override;

 private:
  CDB_ATOM_NODE* m_atom;
  bool m_in, m_out, m_on_undo;
};

// The delta of a timing node; the whole old delta comes back on undo.
class VESK_CTREE_SET_ANNO_DELTA_RECORD : public VESK_CTREE_CHANGE {
 public:
  VESK_CTREE_SET_ANNO_DELTA_RECORD(TDB_NODE* node, const TDB_4_DELAYS& old_delta, int d1, int d2)
      : m_node(node), m_old(old_delta), m_d1(d1), m_d2(d2) {}
  void undo() override;
  void redo() override;
  void print() const override;

 private:
  TDB_NODE* m_node;
  TDB_4_DELAYS m_old;
  int m_d1, m_d2;
};

class VESK_CTREE_DELETE_SLM_DATA_RECORD : public VESK_CTREE_CHANGE {
 public:
  VESK_CTREE_DELETE_SLM_DATA_RECORD(CDB_ATOM_NODE* atom, std::vector<int> data)
      : m_atom(atom), m_data(std::move(data)) {}
  void undo() override;
  void redo() override;
  void print() const override;

 private:
  CDB_ATOM_NODE* m_atom;
  std::vector<int> m_data;
};

class VESK_CTREE_SET_BOOL_DATA_RECORD : public VESK_CTREE_CHANGE {
 public:
  VESK_CTREE_SET_BOOL_DATA_RECORD(CDB_ATOM_NODE* atom, bool old_value, int id)
      : m_atom(atom), m_old_value(old_value), m_id(id) {}
  void undo() override;
  void redo() override;
  void print() const override;

 private:
  CDB_ATOM_NODE* m_atom;
  bool m_old_value;
  int m_id;
};

class VESK_CTREE_SET_ENUM_DATA_RECORD : public VESK_CTREE_CHANGE {
 public:
  VESK_CTREE_SET_ENUM_DATA_RECORD(CDB_ATOM_NODE* atom, int id, int old_value, int new_value)
      : m_atom(atom), m_id(id), m_old_value(old_value), m_new_value(new_value) {}
  void undo() override;
  void redo() override;
  void print() const override;

 private:
  CDB_ATOM_NODE* m_atom;
  int m_id, m_old_value, m_new_value;
};
