// The trick-list language: "roll ; mdup -mi 30 ; resyn -bob -ma 4" becomes
// one generator per trick, run together through a fresh apply engine.
#include <algorithm>
#include <cctype>
#include <climits>
#include <memory>

#include "apply/vesk_apply.h"
#include "apply/vesk_dispatch.h"
#include "cfg/cfg.h"
#include "dup/vesk_dup_soln.h"
#include "dup/vesk_pr_mdup.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "h/vesk_strategy.h"
#include "msg/msg.h"
#include "postroute/vesk_bypass_remove.h"
#include "postroute/vesk_incr_route_trick.h"
#include "regpack/vesk_dsp_unpack.h"
#include "resyn/vesk_res.h"
#include "roll/vesk_roll_soln.h"
#include "skew/vesk_skew_opt.h"
#include "util/vesk_message.h"
#include "ztl/ztl_tokenizer.h"

namespace {

using MAKER = VESK_SOLN_GENERATOR* (*)(const std::string& token);

// The tricks by keyword, tested in this order; a token names the first
// keyword it begins with, and its line holds its maker and the side of
// routing it works on: the tricks that edit through the placer's LAB
// database work only before routing, the others only on the routed design.
// A trick whose generator fields are fixed ignores "-bob", "-mi" and "-ma".
using enum VESK_ROUTING_SIDE;
struct TRICK {
  const char* keyword;
  MAKER make;
  VESK_ROUTING_SIDE side;
  bool base_options = true;
};
constexpr TRICK TRICKS[] = {
    {"rdup", [](const std::string&) -> VESK_SOLN_GENERATOR* { return new VESK_RDUP(0); }, BEFORE},
    {"roll", [](const std::string&) -> VESK_SOLN_GENERATOR* { return new VESK_ROLLER(); }, BEFORE},
    {"move", [](const std::string&) -> VESK_SOLN_GENERATOR* { return new VESK_MDUP(2, false); }, BEFORE},
    {"dup", [](const std::string&) -> VESK_SOLN_GENERATOR* { return new VESK_MDUP(1, false); }, BEFORE},
    {"mdup", [](const std::string&) -> VESK_SOLN_GENERATOR* { return new VESK_MDUP(0, false); }, BEFORE},
    {"bdup", [](const std::string&) -> VESK_SOLN_GENERATOR* { return new VESK_BDUP(); }, BEFORE},
    {"resyn",
     [](const std::string& token) -> VESK_SOLN_GENERATOR* {
       return new VESK_RES(VESK_DISPATCH::get_int_option(token, "-ml", -1), false);
     },
     BEFORE},
    {"bypass_remove",
     [](const std::string&) -> VESK_SOLN_GENERATOR* {
       return new VESK_BYPASS_REMOVE(cfg_is_on("vesk_bypass_removal_debug_msg", false) ? 2 : 3);
     },
     AFTER, false},
    {"incr_route",
     [](const std::string& token) -> VESK_SOLN_GENERATOR* {
       auto* generator = new VESK_INCR_ROUTE();
       if (VESK_DISPATCH::has_option(token, "-vimo")) generator->m_vimo = true;
       return generator;
     },
     AFTER},
    {"pr_mdup", [](const std::string&) -> VESK_SOLN_GENERATOR* { return new VESK_PR_MDUP(); }, AFTER},
    {"skew_opt", [](const std::string&) -> VESK_SOLN_GENERATOR* { return new VESK_SKEW_OPT_SOLN_GENERATOR(); }, AFTER},
    {"dsp_unpack", [](const std::string&) -> VESK_SOLN_GENERATOR* { return new VESK_DSP_UNPACK_TRICK(); }, AFTER, false},
};

std::vector<std::string> words(const std::string& token) {
  return ZTL_TOKENIZER(" ", false, nullptr, nullptr, nullptr, false).tokenize(token);
}

// The options a trick reads besides "-bob", "-mi" and "-ma": a number ("-ml")
// or a flag ("-vimo").
struct TRICK_OPTION {
  const char* keyword;
  const char* option;
  bool number;
};
constexpr TRICK_OPTION OWN_OPTIONS[] = {{"resyn", "-ml", true}, {"incr_route", "-vimo", false}};

bool begins_with_number(const std::string& word) {
  if (word.empty()) return false;
  const size_t digit = word[0] == '-' || word[0] == '+' ? 1 : 0;
  return digit < word.size() && std::isdigit(static_cast<unsigned char>(word[digit]));
}

// Words of a token that no option of its trick reads, and number options
// without a number, are reported; the trick runs with what it understood
// (an unknown option with its number ignored, a missing number 0 or the
// default).
void check_options(const char* keyword, const std::string& token) {
  const std::vector<std::string> list = words(token);
  auto warn = [&](const std::string& text) { msg_warning("VESK", text.c_str()); };
  for (size_t i = 1; i < list.size(); ++i) {
    const std::string& word = list[i];
    bool flag = word == "-bob", number = word == "-mi" || word == "-ma";
    for (const TRICK_OPTION& own : OWN_OPTIONS)
      if (keyword == std::string(own.keyword) && word == own.option) (own.number ? number : flag) = true;
    const bool value_follows = i + 1 < list.size() && begins_with_number(list[i + 1]);
    if (number && i + 1 == list.size())
      warn(vesk_format("Option %s of trick '%s' has no number; the default is used", word.c_str(), token.c_str()));
    else if (number && !value_follows)
      warn(vesk_format("Option %s of trick '%s' needs a number, not '%s'; 0 is used", word.c_str(), token.c_str(),
                       list[i + 1].c_str()));
    else if (!number && !flag)
      warn(vesk_format("Unknown option '%s' of trick '%s' is ignored", word.c_str(), token.c_str()));
    if ((number && i + 1 < list.size()) || (!number && !flag && value_follows)) ++i;
  }
}

// The leading decimal integer of `text`, clamped into int; 0 without one.
int leading_int(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
    value = std::min(value * 10 + (text[i] - '0'), static_cast<long long>(INT_MAX) + 1);
  value = negative ? -value : value;
  return static_cast<int>(std::clamp(value, static_cast<long long>(INT_MIN), static_cast<long long>(INT_MAX)));
}

// Why the trick cannot run in this call: the other side of routing, or,
// after routing, no change manager to try and undo each change through its
// checkpoints; null when it can.
const char* refusal_here(const TRICK& trick) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  if (!design) return nullptr;
  if (const char* side = vesk_routing_side_refusal(trick.side, design->m_strategy)) return side;
  const VESK_AMU* amu = VESK_AMU::Get();
  if (trick.side == AFTER && (!amu || !amu->m_vcm)) return "needs the change manager (vesk_use_vcm); left out";
  return nullptr;
}

// A trick the user named where it cannot run is a warning, once per keyword
// and call: recipes run their lists several times.
void warn_refused(const char* keyword, const char* refusal) {
  VESK_DESIGN* design = VESK_DESIGN::Get();
  if (design && !design->m_refused_tricks.insert(keyword).second) return;
  msg_warning("VESK", vesk_format("trick %s %s", keyword, refusal).c_str());
}

}  // namespace

int VESK_DISPATCH::get_int_option(const std::string& token, const char* name, int default_value) {
  const std::vector<std::string> list = words(token);
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == name) return i + 1 < list.size() ? leading_int(list[i + 1]) : default_value;
  return default_value;
}

bool VESK_DISPATCH::has_option(const std::string& token, const char* name) {
  for (const std::string& word : words(token))
    if (word == name) return true;
  return false;
}

bool VESK_DISPATCH::parse_tricks(const std::string& tricks, std::vector<VESK_SOLN_GENERATOR*>& out) {
  std::string list = tricks;
  if (!list.empty() && list.front() == '"') {
    // The first and the last character go, whatever the last one is.
    list.erase(0, 1);
    if (!list.empty()) list.pop_back();
  }
  std::vector<std::unique_ptr<VESK_SOLN_GENERATOR>> generators;
  for (std::string token : ZTL_TOKENIZER(";", false, nullptr, nullptr, nullptr, false).tokenize(list)) {
    token.erase(0, token.find_first_not_of(' '));
    if (token.empty()) continue;
    const TRICK* trick = nullptr;
    for (const TRICK& each : TRICKS)
      if (token.rfind(each.keyword, 0) == 0) {
        trick = &each;
        break;
      }
    if (!trick) {
      msg_warning("VESK", vesk_format("Unknown trick '%s' in the trick list \"%s\"; the list is not run",
                                      token.c_str(), tricks.c_str())
                              .c_str());
      return false;
    }
    if (const char* refusal = refusal_here(*trick)) {
      warn_refused(trick->keyword, refusal);
      continue;
    }
    check_options(trick->keyword, token);
    std::unique_ptr<VESK_SOLN_GENERATOR> generator(trick->make(token));
    if (trick->base_options) {
      generator->m_not_bob = !has_option(token, "-bob");
      generator->m_mi = get_int_option(token, "-mi", 0);
      generator->m_ma = get_int_option(token, "-ma", 0);
    }
    generators.push_back(std::move(generator));
  }
  for (std::unique_ptr<VESK_SOLN_GENERATOR>& generator : generators) out.push_back(generator.release());
  return true;
}

void VESK_DISPATCH::run_tricks(std::string tricks, int crit_range, const TDC_INCR_WNS_DOMAIN* domain) {
  if (tricks.empty()) return;
  std::vector<VESK_SOLN_GENERATOR*> generators;
  if (!parse_tricks(tricks, generators) || generators.empty()) return;
  {
    VESK_APPLY engine;
    if (crit_range < 1) engine.apply_crit_paths(generators, domain);
    else engine.apply_tns(generators, crit_range, 1, true);
  }
  for (VESK_SOLN_GENERATOR* generator : generators) {
    generator->print_summary();
    delete generator;
  }
}
