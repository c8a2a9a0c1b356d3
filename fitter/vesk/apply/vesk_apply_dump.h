// The solution dump of the apply engine: before each try the cone around the
// candidate's driver is written as a "golden" Verilog module, after an
// accepted try as "improved"; a rejected try's files are removed, so only
// accepted candidates leave a pair to compare.
#pragma once

#include <memory>
#include <vector>

#include "util/vesk_message.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class VESK_APPLY_SOLN;
class VESK_VERILOG;

class VESK_SOLN_DUMP {
 public:
  explicit VESK_SOLN_DUMP(int depth);
  ~VESK_SOLN_DUMP();
  VESK_SOLN_DUMP(const VESK_SOLN_DUMP&) = delete;
  VESK_SOLN_DUMP& operator=(const VESK_SOLN_DUMP&) = delete;

  // The golden dump of the solution's cone; a dump must not be open.
  void dump_golden(const VESK_APPLY_SOLN* soln);
  // The improved dump for an accepted try, the files gone for a rejected
  // one; the dumper goes either way.
  void finish(bool accepted);

 private:
  // Adds the atom; until a clock is found, a non-LUT atom's inputs on the
  // clock network name it.
  void append(CDB_ATOM_NODE* atom);
  void append_scratch();
  // The atoms behind a load through in-routing registers outside LABs.
  void collect_vimo_sinks(CDB_ATOM_ITERM* start);

  std::vector<CDB_ATOM_NODE*> m_atoms;
  std::vector<CDB_ATOM_NODE*> m_scratch;
  CDB_ATOM_OTERM* m_clock = nullptr;
  std::unique_ptr<VESK_VERILOG> m_vlog;  // of the try under way
  VESK_LOG_CHANNEL m_channel{"Apply"};
  int m_depth;
};
