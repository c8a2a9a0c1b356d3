// The fast-recompile library's classes. They carry the library-export
// attribute: their small members are defined by every library that includes
// this header (the module among them) and exported from it.
#pragma once

#include <cstdint>

#include "ztl/ztl_bbox.h"

class A2C_DIRECTIVES;

#define LESTO_EXPORT __attribute__((visibility("default")))

class LESTO_EXPORT LESTO_RECOMPILE_PLACER_HINT {
 public:
  using BOX = ZTL::BBOX<2, int, ZTL::DEFAULT_COORDINATE_SPACE>;

  LESTO_RECOMPILE_PLACER_HINT() = default;
  LESTO_RECOMPILE_PLACER_HINT(const LESTO_RECOMPILE_PLACER_HINT&) = default;
  LESTO_RECOMPILE_PLACER_HINT& operator=(const LESTO_RECOMPILE_PLACER_HINT& other);

  unsigned int gid() const;
  void set_gid(unsigned int gid);
  float strength() const;
  void set_strength(float strength);
  BOX box() const;
  void set_box(const BOX& box);
  bool from_pfit_netlist() const;
  void set_from_pfit_netlist(bool from_pfit_netlist);

  static float hint_strength_high();
  static float hint_strength_locked();

 private:
  uint32_t m_gid = 0;
  float m_strength = 0.0f;
  BOX m_box;
  bool m_from_pfit_netlist = false;
};

class LESTO_EXPORT LESTO_RECOMPILE_DIRECTOR {
 public:
  enum LESTO_RECOMPILE_TRAIT_ENUM {
    PLACEMENT_PRESERVED,
    ROUTING_PRESERVED,
    NETLIST_CHANGED,
    TIMING_CHANGED,
    CONSTRAINTS_CHANGED,
    DEVICE_CHANGED,
    TRAIT_COUNT
  };
  enum LESTO_RECOMPILE_OP_ENUM {
    PLACE_FIXUP,
    PLACE_FIXUP_VESK,
    HOLD_FIXUP,
    ROUTE_FIXUP,
    PHYSICAL_SYNTHESIS,
    RETIMING,
    REGISTER_PACKING,
    OP_COUNT
  };

  LESTO_RECOMPILE_DIRECTOR() = default;
  LESTO_RECOMPILE_DIRECTOR(const LESTO_RECOMPILE_DIRECTOR&) = default;
  LESTO_RECOMPILE_DIRECTOR& operator=(const LESTO_RECOMPILE_DIRECTOR& other);
  LESTO_RECOMPILE_DIRECTOR& operator=(LESTO_RECOMPILE_DIRECTOR&& other);

  // Defined by the fast-recompile library.
  void set_recompile_trait(LESTO_RECOMPILE_TRAIT_ENUM trait, bool on);
  void set_optimization_enabled(LESTO_RECOMPILE_OP_ENUM op, bool on);

  bool get_recompile_trait(LESTO_RECOMPILE_TRAIT_ENUM trait) const;
  bool is_optimization_enabled(LESTO_RECOMPILE_OP_ENUM op) const;
  bool get_recompile_needs_optimization(LESTO_RECOMPILE_OP_ENUM op) const;

 private:
  bool m_traits[TRAIT_COUNT] = {};
  bool m_optimizations[OP_COUNT] = {};
};

class LESTO_EXPORT LESTO_RECOMPILE_ROUTING_PRESERVATION_STATS {
 public:
  LESTO_RECOMPILE_ROUTING_PRESERVATION_STATS(int preserved, int total);
  LESTO_RECOMPILE_ROUTING_PRESERVATION_STATS(const LESTO_RECOMPILE_ROUTING_PRESERVATION_STATS&) =
      default;
  ~LESTO_RECOMPILE_ROUTING_PRESERVATION_STATS();
  LESTO_RECOMPILE_ROUTING_PRESERVATION_STATS& operator=(
      const LESTO_RECOMPILE_ROUTING_PRESERVATION_STATS& other);

  uint64_t get_num_preserved_routing_elements() const;
  uint64_t get_num_total_routing_elements() const;

 private:
  uint64_t m_num_preserved;
  uint64_t m_num_total;
};

// The recompile flow the host is running. The flow tests are the library's.
class LESTO_EXPORT LESTO_RECOMPILE_OP {
 public:
  explicit LESTO_RECOMPILE_OP(uint32_t value = 0) : m_value(value) {}
  LESTO_RECOMPILE_OP(const LESTO_RECOMPILE_OP&) = default;
  LESTO_RECOMPILE_OP& operator=(const LESTO_RECOMPILE_OP& other);
  uint32_t value() const { return m_value; }

  static bool is_recompile_place_fixup_flow();
  static bool is_recompile_place_fixup_vesk();
  static bool is_recompile_hold_fixup_flow();
  // Any of the three fix-up flows above.
  static bool is_post_route_fixup_flow();

  // Sets the flows the three tests report (the host program's recompile mode).
  static void set_current_flows(bool place_fixup, bool place_fixup_vesk, bool hold_fixup);

  // Routing preservation of a fast recompile, by location gid: a candidate's
  // routing is kept unless it is vetoed.
  static bool is_candidate_for_routing_preservation(unsigned gid);
  static void set_veto_routing_preservation(unsigned gid);
  // The atom-to-cell directives of the previous compile; null when none.
  static A2C_DIRECTIVES* get_previous_a2c_directives();

 private:
  uint32_t m_value;
};

// Interfaces the host implements; the module only defines their constructors
// and assignments.
class LESTO_EXPORT LESTO_RECOMPILE_CALLBACK {
 public:
  LESTO_RECOMPILE_CALLBACK();
  LESTO_RECOMPILE_CALLBACK(const LESTO_RECOMPILE_CALLBACK&);
  LESTO_RECOMPILE_CALLBACK(LESTO_RECOMPILE_CALLBACK&&);
  LESTO_RECOMPILE_CALLBACK& operator=(const LESTO_RECOMPILE_CALLBACK&);
  LESTO_RECOMPILE_CALLBACK& operator=(LESTO_RECOMPILE_CALLBACK&&);
  virtual ~LESTO_RECOMPILE_CALLBACK() = default;

  virtual void recompile_started() = 0;
  virtual void recompile_finished() = 0;
};

class LESTO_EXPORT LESTO_RECOMPILE_ENV {
 public:
  LESTO_RECOMPILE_ENV();
  LESTO_RECOMPILE_ENV(const LESTO_RECOMPILE_ENV&);
  LESTO_RECOMPILE_ENV(LESTO_RECOMPILE_ENV&&);
  LESTO_RECOMPILE_ENV& operator=(const LESTO_RECOMPILE_ENV&);
  LESTO_RECOMPILE_ENV& operator=(LESTO_RECOMPILE_ENV&&);
  virtual ~LESTO_RECOMPILE_ENV() = default;

  virtual bool is_recompile() const = 0;
};

class LESTO_EXPORT LESTO_RECOMPILE_REPORT {
 public:
  LESTO_RECOMPILE_REPORT() = default;
  LESTO_RECOMPILE_REPORT(const LESTO_RECOMPILE_REPORT&) = default;
  LESTO_RECOMPILE_REPORT& operator=(const LESTO_RECOMPILE_REPORT&);
  LESTO_RECOMPILE_REPORT& operator=(LESTO_RECOMPILE_REPORT&&);
};

class LESTO_EXPORT LESTO_RECOMPILE_ASSIGNMENT_MANAGER {
 private:
  LESTO_RECOMPILE_ASSIGNMENT_MANAGER();
};

class LESTO_EXPORT LESTO_RECOMPILE_TCL_RESULT {
 private:
  LESTO_RECOMPILE_TCL_RESULT();
};
