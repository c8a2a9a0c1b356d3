// Timing models and the corner manager. Each loaded corner is one timing
// model; its index in models_and_corners() orders every per-corner vector.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tdb/tdb_types.h"

class CMP_FACADE;

class TDB_TIMING_MODEL {
 public:
  TDB_TIMING_MODEL(std::string name, double delay_scale)
      : m_name(std::move(name)), m_delay_scale(delay_scale) {}
  // The model that post-route timing is reported at: the slow corner.
  static std::shared_ptr<TDB_TIMING_MODEL> create_default_timing_model(CMP_FACADE* facade,
                                                                       int variant, bool flag);
  const std::string& get_name() const { return m_name; }
  std::string get_debug_string() const;
  // Factor applied to the base delays of the delay model at this corner.
  double get_delay_scale() const { return m_delay_scale; }
  bool operator==(const TDB_TIMING_MODEL& other) const { return m_name == other.m_name; }

 private:
  std::string m_name;
  double m_delay_scale;
};

// The stand-in's corners: slow (1.0), fast (0.6) and a middle one (0.8).
std::vector<TDB_TIMING_MODEL> tdb_standard_timing_models(int count);

class TDB_CORNER_MANAGER {
 public:
  using MODEL_AND_CORNER = std::pair<const TDB_TIMING_MODEL*, int>;

  TDB_CORNER_MANAGER(TDB_NETLIST* netlist, std::vector<TDB_TIMING_MODEL> models);
  const std::vector<MODEL_AND_CORNER>& models_and_corners() const { return m_models_and_corners; }
  int get_num_loaded_corners() const { return static_cast<int>(m_models.size()); }
  std::vector<const TDB_TIMING_MODEL*> get_loaded_timing_models() const;
  const TDB_TIMING_MODEL* get_current_corner() const { return &m_models[m_current]; }
  int get_current_corner_index() const { return m_current; }
  std::string get_current_corner_string() const { return get_current_corner()->get_debug_string(); }
  // Makes the loaded corner equal to `model` current; false when none is.
  // Fires the corner-change callback on a change.
  bool change_corner(const TDB_TIMING_MODEL& model);

 private:
  TDB_NETLIST* m_netlist;
  std::vector<TDB_TIMING_MODEL> m_models;
  std::vector<MODEL_AND_CORNER> m_models_and_corners;
  int m_current = 0;
};
