// The connection-delay estimator. It asks the caller's callbacks first
// (positions, dedicated flag, input pin) and falls back on the netlist and the
// atoms' positions; the delay is the one distance formula of the delay model.
#pragma once

#include "cdb/cdb_types.h"

class CMP_FACADE;

class PTI_DEM {
 public:
  // Four delays in seconds.
  struct RESULT {
    float min_rise = 0, min_fall = 0, max_rise = 0, max_fall = 0;
  };

  // Questions about one connection; each answers true when it answered.
  class CONNECTION_CALLBACKS {
   public:
    virtual ~CONNECTION_CALLBACKS() = default;
    virtual bool get_positions(short& /*x1*/, short& /*y1*/, short& /*x2*/, short& /*y2*/) { return false; }
    virtual bool get_positions_and_subpositions(short& /*x1*/, short& /*y1*/, short& /*z1*/, short& /*x2*/,
                                                short& /*y2*/, short& /*z2*/, int, int) {
      return false;
    }
    virtual bool get_lab_ids(int& /*source_lab*/, int& /*sink_lab*/) { return false; }
    virtual bool get_is_dedicated(bool& /*dedicated*/) { return false; }
    virtual bool get_is_global(bool& /*global*/) { return false; }
    virtual bool get_same_kind(int& /*same*/) { return false; }
    virtual bool get_driver(CDB_ATOM_OTERM*& /*driver*/) { return false; }
    virtual bool get_congestion(float& /*congestion*/) { return false; }
    virtual bool get_route_length(int& /*hops*/) { return false; }
    virtual bool get_input_pin(int& /*port*/) { return false; }
  };

  // The estimator of the facade's family; null without a facade.
  static PTI_DEM* get_instance(CMP_FACADE* facade, int variant);
  explicit PTI_DEM(int family) : m_family(family) {}
  // False (and zeros) when the sink has neither a driver nor positions from
  // the callbacks.
  bool estimate(RESULT& result, const CDB_ATOM_ITERM* sink, CONNECTION_CALLBACKS& callbacks, int variant) const;
  int get_family() const { return m_family; }

 private:
  int m_family;
};
