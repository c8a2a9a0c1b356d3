// VESK_APPLY_DRIVER: the pair of a driving output and one of its input
// terminals on which the apply engine works. A generator creates it (or a
// subclass of it) for a pair it accepts; the engine fills the three fields,
// sorts its drivers by `index()` and deletes them after each sweep.
#pragma once

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;

class VESK_APPLY_DRIVER {
 public:
  VESK_APPLY_DRIVER() = default;
  VESK_APPLY_DRIVER(const VESK_APPLY_DRIVER&) = default;
  VESK_APPLY_DRIVER& operator=(const VESK_APPLY_DRIVER&) = default;

  // The engine's sort key, ascending: by default the position at which the
  // driver was added, which keeps that order.
  virtual int index() const { return m_index; }
  virtual ~VESK_APPLY_DRIVER() = default;

  CDB_ATOM_OTERM* m_driver_oterm = nullptr;
  CDB_ATOM_ITERM* m_sink_iterm = nullptr;  // may be null
  int m_index = 0;
};
