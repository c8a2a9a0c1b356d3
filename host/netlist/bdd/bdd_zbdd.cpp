/*
 * Adapts the process-wide BDD engine's C interface to per-manager function handles. A lazily built
 * ENGINE record tracks whether the engine has started, which engine variables are free, and which
 * manager and index own each taken variable. Managers draw variables from that pool in ascending
 * order and return them when destroyed. Each BDD_ZBDD handle with a manager holds exactly one
 * engine reference on its root node and adds one to its manager's live-function count, so
 * construction, copying, assignment and release must keep addref and delref paired. Operators
 * check that both operands share a manager, then wrap the engine's result node in a new handle.
 */
#include "bdd/bdd_zbdd.h"

#include <bdd.h>
// The engine's C++ layer renames these to its own class interface; the
// package works on the plain node indices of the C interface.
#undef bdd_init
#undef bdd_ithvar
#undef bdd_nithvar

#include <algorithm>
#include <climits>
#include <set>
#include <thread>
#include <utility>

#include "host_test/bdd_stats.h"
#include "msg/msg.h"

namespace {

// These are the engine's node indices for the two constants; the support walk stops at any index
// not above TRUE_ROOT.
constexpr int FALSE_ROOT = 0;
constexpr int TRUE_ROOT = 1;

// The one engine of the process and the pool of its variables.
struct ENGINE {
  bool started = false;
  std::set<int> free_vars;                             // engine variables no manager holds
  std::vector<std::pair<BDD_ZBDD_MGR*, int>> owners;   // by engine variable: manager, index
  int live_managers = 0;
  int verbose_managers = 0;
  std::thread::id thread;
};

// A function-local static, so the record is built on first use, whether a manager or a test query
// comes first.
ENGINE& engine() {
  static ENGINE e;
  return e;
}

// Installed as the engine's error handler: every engine error becomes an internal error under tag
// "BDD", carrying the engine's own message text.
[[noreturn]] void on_engine_error(int code) {
  MSG_INTERNAL_ERROR::report(bdd_errstring(code), "BDD", __FILE__, __LINE__);
}

// The hook runs before and after each collection; only the after call is reported, and only while
// at least one verbose manager lives.
void on_garbage_collection(int before, bddGbcStat* stat) {
  if (before || engine().verbose_managers == 0) return;
  msg_local_debug("BDD", 2, "Garbage collection %d: %d of %d nodes free", stat->num, stat->freenodes,
                  stat->nodes);
}

// The first call must set the count because no variables exist yet; later calls extend it. For
// example, with 3 variables, a count of 2 adds engine variables 3 and 4 to the free pool and grows
// owners to 5 entries, the new ones unowned.
void add_engine_vars(int count) {
  ENGINE& e = engine();
  const int first = bdd_varnum();
  if (first == 0)
    bdd_setvarnum(count);
  else
    bdd_extvarnum(count);
  for (int v = first; v < first + count; ++v) e.free_vars.insert(v);
  e.owners.resize(first + count, {nullptr, -1});
}

// Runs once per process, so the sizes passed by later managers are ignored. Floors of 1000 nodes
// and 100 cache entries apply, and at least one variable is made.
void start_engine(int num_vars, int num_nodes, int cache_size) {
  ENGINE& e = engine();
  if (e.started) return;
  bdd_init(std::max(num_nodes, 1000), std::max(cache_size, 100));
  // The start installs the engine's printing defaults: replace them all.
  bdd_error_hook(on_engine_error);
  bdd_gbc_hook(on_garbage_collection);
  // Clears the resize and reorder hooks and switches all reordering off, so the engine's variable
  // order stays its index order, which the managers' index order depends on.
  bdd_resize_hook(nullptr);
  bdd_reorder_hook(nullptr);
  bdd_autoreorder(BDD_REORDER_NONE);
  bdd_disable_reorder();
  e.started = true;
  add_engine_vars(std::max(num_vars, 1));
}

}  // namespace

// --- manager

BDD_ZBDD_MGR::BDD_ZBDD_MGR(int num_vars, int num_nodes, int cache_size, bool reorder, bool verbose)
    : m_verbose(verbose) {
  // Reordering is refused outright, because a manager's index order must stay the engine's order.
  MSG_ASSERT(!reorder, "BDD");
  ENGINE& e = engine();
  MSG_ASSERT(e.live_managers == 0 || e.thread == std::this_thread::get_id(), "BDD");
  start_engine(num_vars, num_nodes, cache_size);
  // The thread is recorded only by the first live manager; once every manager is gone, the next
  // one may record a different thread.
  if (e.live_managers++ == 0) e.thread = std::this_thread::get_id();
  if (m_verbose) ++e.verbose_managers;
}

BDD_ZBDD_MGR::~BDD_ZBDD_MGR() {
  // Every handle must be gone first, since each holds a pointer to this manager.
  MSG_ASSERT(m_live_functions == 0, "BDD");
  ENGINE& e = engine();
  // The variables lose their owner and return to the pool, so later managers reuse them instead of
  // growing the engine.
  for (const int v : m_vars) {
    e.owners[v] = {nullptr, -1};
    e.free_vars.insert(v);
  }
  --e.live_managers;
  if (m_verbose) --e.verbose_managers;
}

int BDD_ZBDD_MGR::engine_var(int index) {
  MSG_ASSERT(index >= 0, "BDD");
  ENGINE& e = engine();
  // Creates every missing index up to `index`. For example, with m_vars {2,5} and index 3, it
  // takes the smallest free variable above 5 for index 2, then the smallest above that one for
  // index 3.
  while (static_cast<int>(m_vars.size()) <= index) {
    // The next variable lies below every variable the manager has, so the
    // manager's index order stays the engine's order.
    const int last = m_vars.empty() ? -1 : m_vars.back();
    // upper_bound gives the smallest free engine variable larger than the manager's last one.
    auto it = e.free_vars.upper_bound(last);
    // When none is free, one is added; it is numbered after all existing variables, so it is the
    // pool's largest and prev(end) finds it.
    if (it == e.free_vars.end()) {
      add_engine_vars(1);
      it = std::prev(e.free_vars.end());
    }
    const int v = *it;
    e.free_vars.erase(it);
    // This reverse entry is what index_of reads.
    e.owners[v] = {this, static_cast<int>(m_vars.size())};
    m_vars.push_back(v);
  }
  return m_vars[index];
}

// The assertion rejects a variable owned by another manager, whose owner entry would give an index
// from a different numbering.
int BDD_ZBDD_MGR::index_of(int engine_var) const {
  const ENGINE& e = engine();
  MSG_ASSERT(engine_var >= 0 && engine_var < static_cast<int>(e.owners.size()) &&
                 e.owners[engine_var].first == this,
             "BDD");
  return e.owners[engine_var].second;
}

BDD_ZBDD BDD_ZBDD_MGR::true_bdd() { return BDD_ZBDD(this, TRUE_ROOT); }
BDD_ZBDD BDD_ZBDD_MGR::false_bdd() { return BDD_ZBDD(this, FALSE_ROOT); }
BDD_ZBDD BDD_ZBDD_MGR::ithvar(int index) { return BDD_ZBDD(this, bdd_ithvar(engine_var(index))); }
BDD_ZBDD BDD_ZBDD_MGR::nithvar(int index) { return BDD_ZBDD(this, bdd_nithvar(engine_var(index))); }

// --- functions

BDD_ZBDD::BDD_ZBDD(BDD_ZBDD_MGR* mgr, int root) : m_mgr(mgr), m_root(root) {
  MSG_ASSERT(m_mgr, "BDD");
  bdd_addref(m_root);
  ++m_mgr->m_live_functions;
}

BDD_ZBDD::BDD_ZBDD(BDD_ZBDD_MGR* mgr) : BDD_ZBDD(mgr, FALSE_ROOT) {}

// Copying an empty handle leaves the copy empty and does not touch the engine.
BDD_ZBDD::BDD_ZBDD(const BDD_ZBDD& other) : m_mgr(other.m_mgr), m_root(other.m_root) {
  if (!m_mgr) return;
  bdd_addref(m_root);
  ++m_mgr->m_live_functions;
}

// The new reference is taken before the old one is dropped, so when both handles hold the same
// node its count never reaches zero in between.
BDD_ZBDD& BDD_ZBDD::operator=(const BDD_ZBDD& other) {
  if (this == &other) return *this;
  if (other.m_mgr) {
    bdd_addref(other.m_root);
    ++other.m_mgr->m_live_functions;
  }
  release();
  m_mgr = other.m_mgr;
  m_root = other.m_root;
  return *this;
}

BDD_ZBDD::~BDD_ZBDD() { release(); }

// Resetting to an empty handle makes a second release do nothing.
void BDD_ZBDD::release() {
  if (!m_mgr) return;
  bdd_delref(m_root);
  --m_mgr->m_live_functions;
  m_mgr = nullptr;
  m_root = FALSE_ROOT;
}

// Empty handles also fail this check, since m_mgr must be non-null.
BDD_ZBDD_MGR* BDD_ZBDD::common_manager(const BDD_ZBDD& other) const {
  MSG_ASSERT(m_mgr && m_mgr == other.m_mgr, "BDD");
  return m_mgr;
}

BDD_ZBDD BDD_ZBDD::operator&(const BDD_ZBDD& other) const {
  return BDD_ZBDD(common_manager(other), bdd_and(m_root, other.m_root));
}
BDD_ZBDD BDD_ZBDD::operator|(const BDD_ZBDD& other) const {
  return BDD_ZBDD(common_manager(other), bdd_or(m_root, other.m_root));
}
BDD_ZBDD BDD_ZBDD::operator^(const BDD_ZBDD& other) const {
  return BDD_ZBDD(common_manager(other), bdd_xor(m_root, other.m_root));
}
BDD_ZBDD BDD_ZBDD::operator!() const {
  MSG_ASSERT(m_mgr, "BDD");
  return BDD_ZBDD(m_mgr, bdd_not(m_root));
}
// Builds the result first and then assigns it, so the old root is released only after the new one
// is referenced.
BDD_ZBDD& BDD_ZBDD::operator&=(const BDD_ZBDD& other) { return *this = *this & other; }
BDD_ZBDD& BDD_ZBDD::operator|=(const BDD_ZBDD& other) { return *this = *this | other; }

// Comparing roots is enough because the engine keeps one shared node per function, so equal
// functions have equal indices.
bool BDD_ZBDD::operator==(const BDD_ZBDD& other) const {
  common_manager(other);
  return m_root == other.m_root;
}

// All three operands are checked pairwise to share one manager.
BDD_ZBDD BDD_ZBDD::Ite(const BDD_ZBDD& then, const BDD_ZBDD& otherwise) const {
  BDD_ZBDD_MGR* mgr = common_manager(then);
  then.common_manager(otherwise);
  return BDD_ZBDD(mgr, bdd_ite(m_root, then.m_root, otherwise.m_root));
}

BDD_ZBDD BDD_ZBDD::Compose(int index, const BDD_ZBDD& g) const {
  BDD_ZBDD_MGR* mgr = common_manager(g);
  MSG_ASSERT(index >= 0, "BDD");
  // A variable the manager never made cannot occur in the function.
  if (index >= mgr->num_vars()) return *this;
  // The manager's index is translated to its engine variable.
  return BDD_ZBDD(mgr, bdd_compose(m_root, g.m_root, mgr->m_vars[index]));
}

BDD_ZBDD BDD_ZBDD::Constrain(const BDD_ZBDD& care) const {
  return BDD_ZBDD(common_manager(care), bdd_constrain(m_root, care.m_root));
}

BDD_ZBDD BDD_ZBDD::Exist(const BDD_ZBDD& cube) const {
  return BDD_ZBDD(common_manager(cube), bdd_exist(m_root, cube.m_root));
}

BDD_ZBDD BDD_ZBDD::ForAll(const BDD_ZBDD& cube) const {
  return BDD_ZBDD(common_manager(cube), bdd_forall(m_root, cube.m_root));
}

void BDD_ZBDD::build_support(std::vector<int>& out) const {
  MSG_ASSERT(m_mgr, "BDD");
  out.clear();
  // The cube is held in a handle so its nodes stay referenced during the walk. It is a conjunction
  // chained through high children, visited top down in ascending index order. For example, support
  // {x0, x2} yields var0, var2, then TRUE, giving out = {0, 2}.
  const BDD_ZBDD cube(m_mgr, bdd_support(m_root));
  for (int node = cube.m_root; node > TRUE_ROOT; node = bdd_high(node))
    out.push_back(m_mgr->index_of(bdd_var(node)));
}

int BDD_ZBDD::support_size() const {
  std::vector<int> support;
  build_support(support);
  return static_cast<int>(support.size());
}

int BDD_ZBDD::size() const {
  MSG_ASSERT(m_mgr, "BDD");
  return bdd_nodecount(m_root);
}

bool BDD_ZBDD::is_constant() const {
  MSG_ASSERT(m_mgr, "BDD");
  return m_root == FALSE_ROOT || m_root == TRUE_ROOT;
}

int BDD_ZBDD::variable() const {
  if (is_constant()) return -1;
  return m_mgr->index_of(bdd_var(m_root));
}

// Index order is this manager's engine order, so the index serves as the level.
int BDD_ZBDD::level() const { return is_constant() ? INT32_MAX : variable(); }

BDD_ZBDD BDD_ZBDD::low_child() const {
  MSG_ASSERT(m_mgr, "BDD");
  return BDD_ZBDD(m_mgr, bdd_low(m_root));
}

BDD_ZBDD BDD_ZBDD::high_child() const {
  MSG_ASSERT(m_mgr, "BDD");
  return BDD_ZBDD(m_mgr, bdd_high(m_root));
}

// --- test view

host_test::BDD_PACKAGE_STATS host_test::bdd_package_stats() {
  // Before the engine starts, the default stats are returned, so a query never starts the engine.
  const ENGINE& e = engine();
  BDD_PACKAGE_STATS stats;
  if (!e.started) return stats;
  stats.engine_vars = bdd_varnum();
  stats.node_table = bdd_getallocnum();
  stats.live_nodes = bdd_getnodenum();
  stats.live_managers = e.live_managers;
  return stats;
}

void host_test::bdd_collect_garbage() {
  // A forced collection is made only once the engine exists.
  if (engine().started) bdd_gbc();
}
