// Value types of the timing analyser's answers.
#pragma once

#include <map>

// A clock-domain key: {launch clock, capture clock, domain index, clock index}.
// Order and equality use the first two words only; (-1, -1) is the
// all-domains key.
struct TDC_INCR_WNS_DOMAIN {
  int m_words[4] = {-1, -1, -1, -1};
  TDC_INCR_WNS_DOMAIN() = default;
  TDC_INCR_WNS_DOMAIN(int a, int b, int c, int d) : m_words{a, b, c, d} {}
  int operator[](int i) const { return m_words[i]; }
  bool is_all_domains() const { return m_words[0] == -1 && m_words[1] == -1; }
  bool operator<(const TDC_INCR_WNS_DOMAIN& o) const {
    return m_words[0] != o.m_words[0] ? m_words[0] < o.m_words[0] : m_words[1] < o.m_words[1];
  }
  bool operator==(const TDC_INCR_WNS_DOMAIN& o) const {
    return m_words[0] == o.m_words[0] && m_words[1] == o.m_words[1];
  }
};

// {cost, WNS, TNS}: cost = min(0, WNS).
struct TDC_INCR_DOMAIN_VALUES {
  int m_words[3] = {0, 0, 0};
  TDC_INCR_DOMAIN_VALUES() = default;
  TDC_INCR_DOMAIN_VALUES(int cost, int wns, int third) : m_words{cost, wns, third} {}
  int operator[](int i) const { return m_words[i]; }
  bool operator==(const TDC_INCR_DOMAIN_VALUES& o) const {
    return m_words[0] == o.m_words[0] && m_words[1] == o.m_words[1] && m_words[2] == o.m_words[2];
  }
};

using STA_WNS_MAP = std::map<TDC_INCR_WNS_DOMAIN, TDC_INCR_DOMAIN_VALUES>;

// 0 = the changes so far can still be updated incrementally.
enum STA_INCREMENTAL_UPDATABILITY : int { SUPPORTED_MODIFICATIONS = 0 };
