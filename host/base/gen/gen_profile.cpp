/*
 * Keeps one bin per (module, title) pair for the life of the process, plus a stack of open
 * entries. Each entry has its own serial, so one bin can be open several times at once.
 * GEN_PROFILER closes by serial and GEN_PROFILE_BINS::close by title; either way the innermost
 * matching entry is removed, wherever it sits in the stack. Every open, close and unmatched close
 * is appended to an event log that tests read. All state sits behind one mutex in a single static
 * GEN_PROFILE_STATE.
 */
#include "gen/gen_profile.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "host_test/host_test.h"
#include "host_test/profile_log.h"
#include "msg/msg.h"

using CLOCK = std::chrono::steady_clock;

// The profiler's process-wide state: bins by (module, title), the stack of
// open bins and the event log.
struct GEN_PROFILE_STATE {
  // One opening. serial identifies it for a scoped close, start times it even if the bin is
  // reopened, and profiling_on holds the switch's value at the opening, which is logged again at
  // its close.
  struct STACK_ENTRY {
    uint64_t serial;
    GEN_PROFILE_BIN* bin;
    CLOCK::time_point start;
    std::string tag;
    int limit;
    bool profiling_on;
  };

  std::mutex lock;
  // Bins are never freed, so the pointers handed out stay valid.
  std::map<std::pair<std::string, std::string>, std::unique_ptr<GEN_PROFILE_BIN>> bins;
  std::vector<STACK_ENTRY> stack;
  std::vector<host_test::PROFILE_EVENT> log;
  uint64_t next_serial = 1;
  // The switch is only recorded with each event; opening and timing happen whether it is on or
  // off.
  bool profiling_on = true;

  static GEN_PROFILE_STATE& get() {
    static GEN_PROFILE_STATE s;
    return s;
  }

  static double seconds_between(CLOCK::time_point from, CLOCK::time_point to) {
    return std::chrono::duration<double>(to - from).count();
  }

  double elapsed(const GEN_PROFILE_BIN& bin) {
    std::lock_guard<std::mutex> guard(lock);
    // While any entry of the bin is open, time runs from its most recent opening. A bin opened at
    // 1 s and again at 3 s reads now minus 3 s.
    if (bin.m_open_count > 0) return seconds_between(bin.m_last_start, CLOCK::now());
    return bin.m_last_seconds;
  }

  uint64_t open(const std::string& module, const std::string& title, int limit,
                const std::string& tag, GEN_PROFILE_BIN** bin_out) {
    std::lock_guard<std::mutex> guard(lock);
    // operator[] inserts an empty pointer for a new pair, which the check below fills. An existing
    // bin is reused and keeps its address.
    auto& bin = bins[{module, title}];
    if (!bin) {
      bin = std::make_unique<GEN_PROFILE_BIN>();
      bin->m_module = module;
      bin->m_title = title;
    }
    const CLOCK::time_point now = CLOCK::now();
    ++bin->m_open_count;
    bin->m_last_start = now;
    const uint64_t serial = next_serial++;
    stack.push_back({serial, bin.get(), now, tag, limit, profiling_on});
    // The depth is the stack size after the push, so a first opening logs 1.
    log.push_back({host_test::PROFILE_EVENT::OPEN, module, title, tag, limit, profiling_on,
                   stack.size()});
    *bin_out = bin.get();
    return serial;
  }

  // Closes the innermost entry that `matches`; false when none does.
  template <typename MATCH>
  bool close_innermost(MATCH matches) {
    // Searches from the top down; i-- > 0 visits size()-1 down to 0 and does nothing on an empty
    // stack.
    for (size_t i = stack.size(); i-- > 0;) {
      if (!matches(stack[i])) continue;
      // The entry is copied before the erase, which would leave a reference into the vector
      // dangling.
      const STACK_ENTRY entry = stack[i];
      // Erasing from the middle lets an inner entry outlive an outer one: with A then B open,
      // closing A by title leaves only B open.
      stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(i));
      GEN_PROFILE_BIN* bin = entry.bin;
      --bin->m_open_count;
      // This is the entry's own duration. When overlapping openings of one bin close out of order,
      // the last close sets the value.
      bin->m_last_seconds = seconds_between(entry.start, CLOCK::now());
      log.push_back({host_test::PROFILE_EVENT::CLOSE, bin->m_module, bin->m_title, entry.tag,
                     entry.limit, entry.profiling_on, stack.size()});
      return true;
    }
    return false;
  }

  void close_serial(uint64_t serial) {
    std::lock_guard<std::mutex> guard(lock);
    // A serial already closed by title matches nothing, so GEN_PROFILER's destructor then closes
    // and logs nothing.
    close_innermost([serial](const STACK_ENTRY& e) { return e.serial == serial; });
  }

  // False when no open bin matches.
  bool close_title(const char* title) {
    std::lock_guard<std::mutex> guard(lock);
    // A null title matches any entry, which closes the innermost open bin.
    if (close_innermost([title](const STACK_ENTRY& e) { return !title || e.bin->m_title == title; }))
      return true;
    log.push_back({host_test::PROFILE_EVENT::UNMATCHED_CLOSE, "", title ? title : "", "", 0,
                   profiling_on, stack.size()});
    return false;
  }

  bool set_profiling_on(bool on) {
    std::lock_guard<std::mutex> guard(lock);
    const bool previous = profiling_on;
    profiling_on = on;
    return previous;
  }

  void reset() {
    std::lock_guard<std::mutex> guard(lock);
    stack.clear();
    log.clear();
    profiling_on = true;
    // Bins are kept, so pointers callers hold stay valid after a reset; only their open counts and
    // last times are zeroed.
    for (auto& entry : bins) {
      entry.second->m_open_count = 0;
      entry.second->m_last_seconds = 0.0;
    }
  }
};

namespace {
std::string text_or_empty(const char* text) { return text ? text : ""; }

host_test::RESET_HOOK g_reset_gen_profile([] { GEN_PROFILE_STATE::get().reset(); });
}  // namespace

double GEN_PROFILE_BIN::get_elapsed_time(int /*kind*/, int /*flags*/) const {
  return GEN_PROFILE_STATE::get().elapsed(*this);
}

uint64_t GEN_PROFILE_BINS::open_entry(const char* module, const char* title, int limit,
                                      const char* tag, GEN_PROFILE_BIN** bin) {
  return GEN_PROFILE_STATE::get().open(text_or_empty(module), text_or_empty(title), limit,
                                       text_or_empty(tag), bin);
}

void GEN_PROFILE_BINS::close_entry(uint64_t serial) { GEN_PROFILE_STATE::get().close_serial(serial); }

GEN_PROFILE_BIN* GEN_PROFILE_BINS::open_with_tag(const char* module, const char* title,
                                                 int limit, const char* tag) {
  GEN_PROFILE_BIN* bin = nullptr;
  open_entry(module, title, limit, tag, &bin);
  return bin;
}

GEN_PROFILE_BIN* GEN_PROFILE_BINS::open(const char* module, const char* title, int limit) {
  return open_with_tag(module, title, limit, nullptr);
}

// The warning is issued after close_title has released the lock.
void GEN_PROFILE_BINS::close(const char* title) {
  if (GEN_PROFILE_STATE::get().close_title(title)) return;
  const std::string text = "profile bin \"" + text_or_empty(title) + "\" closed but not open";
  msg_warning("GEN", text.c_str());
}

bool GEN_PROFILE_BINS::profiling_on() {
  GEN_PROFILE_STATE& s = GEN_PROFILE_STATE::get();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.profiling_on;
}

bool GEN_PROFILE_BINS::set_profiling_on(bool on) {
  return GEN_PROFILE_STATE::get().set_profiling_on(on);
}

// Stores the value the switch had before, which the destructor restores, so nested switches unwind
// in reverse order.
GEN_PROFILE_PROFILING_ON_OFF::GEN_PROFILE_PROFILING_ON_OFF(bool on)
    : m_previous(GEN_PROFILE_BINS::set_profiling_on(on)) {}

GEN_PROFILE_PROFILING_ON_OFF::~GEN_PROFILE_PROFILING_ON_OFF() {
  GEN_PROFILE_BINS::set_profiling_on(m_previous);
}

// m_bin is declared before m_serial, so it is set to null first and open_entry then writes the
// real bin through &m_bin.
GEN_PROFILER::GEN_PROFILER(const char* module, const char* title, int limit)
    : m_bin(nullptr),
      m_serial(GEN_PROFILE_BINS::open_entry(module, title, limit, nullptr, &m_bin)) {}

GEN_PROFILER::~GEN_PROFILER() { GEN_PROFILE_BINS::close_entry(m_serial); }

namespace host_test {

std::vector<PROFILE_EVENT> profile_log() {
  GEN_PROFILE_STATE& s = GEN_PROFILE_STATE::get();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.log;
}

std::vector<std::string> open_profile_bins() {
  GEN_PROFILE_STATE& s = GEN_PROFILE_STATE::get();
  std::lock_guard<std::mutex> guard(s.lock);
  std::vector<std::string> titles;
  // Titles run from the outermost open entry to the innermost; a bin open twice appears twice.
  for (const auto& e : s.stack) titles.push_back(e.bin->get_title());
  return titles;
}

}  // namespace host_test
