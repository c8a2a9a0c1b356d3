// The in-routing retimer's queue objects: a register (IRTM_FF) or an input
// pin that a repair works on (IRTM_PIN), with their slacks and the masks of
// the move kinds tried and scheduled for them.
#pragma once

#include <string>

#include "cdb/cdb_atom_logical_port.h"
#include "irtm/vesk_irtm_types.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;

class IRTM_OBJ {
 public:
  enum TYPE : int { FF = 0, PIN = 1 };

  explicit IRTM_OBJ(TYPE type) : m_type(type) {}
  virtual ~IRTM_OBJ() = default;
  IRTM_OBJ(const IRTM_OBJ&) = delete;
  IRTM_OBJ& operator=(const IRTM_OBJ&) = delete;

  virtual CDB_ATOM_NODE* get_atom() const = 0;
  virtual int get_q_slack() const = 0;
  virtual int get_input_slack() const = 0;
  virtual bool is_deleted() const = 0;
  virtual bool is_bypassed() const = 0;
  // Recomputes the slacks when forced; whether one changed.
  virtual bool update_slacks(bool force) = 0;
  // 0 when both sides are equal, 1 (forward) when the output side is worse,
  // 2 (backward) when the input side is.
  virtual int worse_side() const = 0;

  // The smaller of the two slacks that is set.
  int worst_slack() const { return irtm_worse_of(get_input_slack(), get_q_slack()); }
  // The requested kind, or the worse side when none was requested, with
  // " (HOLD)" for a queued hold repair.
  std::string move_kind_text() const;
  bool is_hold_repair() const { return m_repair && m_kind != IRTM_NONE; }
  // No bit for kind 0.
  void mark_tried(int kind) {
    if (kind != IRTM_NONE) m_tried_mask |= 1 << kind;
  }
  bool was_tried(int kind) const { return (m_tried_mask >> kind) & 1; }

  TYPE m_type;
  int m_kind = IRTM_NONE;  // the kind the object asks for; 0 lets the planner choose
  bool m_repair = false;   // queued by a hold repair
  int m_tried_mask = 0;    // bit k: a move of kind k failed or was undone
  int m_scheduled_mask = 0;  // bit k: queued into a transaction with kind k
};

class IRTM_FF : public IRTM_OBJ {
 public:
  explicit IRTM_FF(CDB_ATOM_NODE* atom) : IRTM_OBJ(FF) { bind(atom); }

  CDB_ATOM_NODE* get_atom() const override { return m_atom; }
  int get_q_slack() const override { return m_q_slack; }
  // The data input and the two LAB-wide controls.
  int get_input_slack() const override;
  bool is_deleted() const override { return m_deleted; }
  bool is_bypassed() const override;
  bool update_slacks(bool force) override;
  int worse_side() const override;

  // A fresh object for the atom (a revived one keeps its masks).
  void bind(CDB_ATOM_NODE* atom);
  void mark_deleted();
  unsigned atom_id() const { return m_atom_id; }

  // Every connected input is a clock, data or LAB-wide control.
  bool has_simple_inputs() const;
  // A driven clear (30) or enable (8).
  bool has_lab_controls() const;
  CDB_ATOM_ITERM* get_data_iterm(bool even_unconnected) const;
  // The two inputs of `port_type` have matching inversion and the same driver.
  bool same_connection(const IRTM_FF* other, int port_type, int traversal) const;
  bool is_compatible(const IRTM_FF* other, bool same_lab_controls, bool none_bypassed) const;

  int m_data_slack = IRTM_NOT_SET;
  int m_q_slack = IRTM_NOT_SET;
  int m_ena_slack = IRTM_NOT_SET;
  int m_sclr_slack = IRTM_NOT_SET;
  int m_last_move_kind = IRTM_NONE;  // the last committed move that put it into a slot

 private:
  CDB_ATOM_NODE* m_atom = nullptr;
  unsigned m_atom_id = 0;  // stays after the atom is gone
  bool m_deleted = false;
};

class IRTM_PIN : public IRTM_OBJ {
 public:
  explicit IRTM_PIN(const CDB_ATOM_LOGICAL_PORT& port) : IRTM_OBJ(PIN), m_port(port) {}

  CDB_ATOM_NODE* get_atom() const override;
  int get_q_slack() const override;
  int get_input_slack() const override { return get_q_slack(); }
  bool is_deleted() const override { return get_atom() == nullptr; }
  bool is_bypassed() const override { return false; }
  bool update_slacks(bool) override { return false; }
  int worse_side() const override { return 0; }

  CDB_ATOM_LOGICAL_PORT m_port;
};
