// Registers that exist in several equivalent copies: finding the copies
// (from the netlist's duplicate list or by structural hashing), proving them
// equal input by input, and giving every load to the nearest copy.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/vesk_algorithm.h"
#include "fio/fio_stream.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

// Structural 32-bit hashes of register outputs, memoised per depth. Equal
// structure up to the depth gives equal hashes, whatever the drivers are.
class DUPLICATE_OTERM_HASHER {
 public:
  explicit DUPLICATE_OTERM_HASHER(int traversal);
  bool is_hashable(const CDB_ATOM_OTERM* oterm) const;
  uint32_t hash_oterm(const CDB_ATOM_OTERM* oterm, int depth);
  uint32_t hash_inputs(const CDB_ATOM_NODE* atom, int depth);
  uint32_t cached_hash(const CDB_ATOM_OTERM* oterm, int depth);

 private:
  std::unordered_map<const CDB_ATOM_OTERM*, std::unordered_map<int, uint32_t>> m_memo;
  std::string m_name_segment;
  int m_min_fanout;
  int m_traversal;
};

// The combining step of the hash: a 64-to-32-bit shift hash of (a, b).
uint32_t vesk_dup_hash_combine(uint32_t a, uint32_t b);

enum class DUPLICATE_STATUS { EQUAL = 0, DEPENDS = 1, NOT_EQUAL = 2 };

struct DUPLICATE_COMPARE_RESULT {
  DUPLICATE_STATUS status = DUPLICATE_STATUS::EQUAL;
  std::set<uint32_t> depends_on;
};

struct DUPLICATE_OTERM_GROUP {
  uint32_t group_id;
  uint32_t rep_id;
  std::vector<uint32_t> child_groups;
};

struct DUPLICATE_OTERM_INFO {
  CDB_ATOM_OTERM* oterm;
  uint32_t oterm_id;
  std::set<uint32_t> dependents;
  uint64_t last_pass = 0;
  uint32_t current_group;
  bool validated = false;
};

constexpr uint32_t DUPLICATE_INVALID_ID = 0xFFFFFFFF;

// The inputs of A and B paired by usage type; none when the two atoms use
// different ports or one uses a port twice, so they cannot be copies.
std::optional<std::vector<std::pair<CDB_ATOM_ITERM*, CDB_ATOM_ITERM*>>> match_iterms_by_port(
    const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b, bool verbose);

class DUPLICATE_OTERM_GROUPER {
 public:
  DUPLICATE_OTERM_GROUPER(std::ostream* echo, bool verbose) : m_echo(echo), m_verbose(verbose) {}

  uint32_t get_or_add_oterm_id(CDB_ATOM_OTERM* oterm);
  uint32_t create_group(uint32_t rep);
  uint32_t get_or_create_group(uint32_t oterm_id);
  void set_group(uint32_t oterm_id, uint32_t group_id, std::deque<uint32_t>* worklist);
  DUPLICATE_COMPARE_RESULT compare_to_group(uint32_t oterm_id, uint32_t group_id) const;
  void validate_groups();
  std::vector<std::vector<CDB_ATOM_OTERM*>> collect_groups() const;

 private:
  bool is_valid_oterm_id(uint32_t id) const { return id < m_infos.size(); }
  bool is_valid_group_id(uint32_t id) const { return id < m_groups.size(); }
  CDB_ATOM_OTERM* get_rep_oterm(uint32_t group_id) const;
  std::string name(uint32_t oterm_id) const;
  uint32_t validate_equal(uint32_t oterm_id);
  void add_dependencies(const std::set<uint32_t>& ids, uint32_t oterm_id);
  uint32_t resolve_unequal(uint32_t oterm_id);
  void write_echo_ids();
  void write_echo_pass(uint64_t pass);

  std::vector<DUPLICATE_OTERM_GROUP> m_groups;
  std::vector<DUPLICATE_OTERM_INFO> m_infos;
  std::map<CDB_ATOM_OTERM*, uint32_t> m_ids;
  std::ostream* m_echo;
  bool m_verbose;
};

// Groups of two or more outputs that carry the same signal.
std::vector<std::vector<CDB_ATOM_OTERM*>> get_duplicate_oterm_groups(bool use_names, bool verbose,
                                                                      std::ostream* echo,
                                                                      int traversal, int depth);

struct DUPLICATE_ADOPTION {
  CDB_ATOM_OTERM* oterm;
  std::vector<CDB_ATOM_ITERM*> iterms;
};

struct NEAREST_DUPLICATE {
  int old_dist;
  CDB_ATOM_OTERM* old_oterm;
  int new_dist;
  CDB_ATOM_OTERM* new_oterm;
};

class VESK_DUP_REWIRE : public VESK_ALGORITHM_BASE {
 public:
  VESK_DUP_REWIRE(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain);
  ~VESK_DUP_REWIRE() override;
  VESK_ALGORITHM_KIND kind() const override { return VESK_ALGORITHM_KIND::DUP_REWIRE; }
  bool run() override;

  void run_duplicate_rewiring();
  std::vector<DUPLICATE_ADOPTION> redistribute_among_duplicates(
      const std::vector<std::vector<CDB_ATOM_OTERM*>>& groups, bool verbose) const;
  NEAREST_DUPLICATE find_nearest_duplicate(CDB_ATOM_ITERM* load,
                                           const std::vector<CDB_ATOM_OTERM*>& members) const;

 private:
  std::tavrin_ofstream m_echo;
  bool m_skip_modification;
  bool m_use_names_for_duplicate_detection;
  bool m_verbosity;
};
