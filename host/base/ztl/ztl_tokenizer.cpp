/*
 * Splits text at any of the separator characters, skipping empty tokens; the constructor asserts
 * that quoting, escapes and returned separators are off, as tokenize uses only the separators.
 */
#include "ztl/ztl_tokenizer.h"

#include "ztl/ztl_assert.h"

namespace {
bool is_empty(const char* text) { return text == nullptr || *text == '\0'; }
}  // namespace

ZTL_TOKENIZER::ZTL_TOKENIZER(const char* separators, bool return_separators, const char* quotes,
                             const char* closing_quotes, const char* escapes, bool keep_quotes)
    : m_separators(separators ? separators : "") {
  ZTL_ASSERT(!return_separators && is_empty(quotes) && is_empty(closing_quotes) &&
             is_empty(escapes) && !keep_quotes);
}

std::vector<std::string> ZTL_TOKENIZER::tokenize(std::string_view text) const {
  std::vector<std::string> tokens;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of(m_separators, start);
    const size_t stop = end == std::string_view::npos ? text.size() : end;
    // Adjacent or leading separators leave stop equal to start, so "a,,b" with "," yields just "a"
    // and "b".
    if (stop > start) tokens.emplace_back(text.substr(start, stop - start));
    start = stop + 1;
  }
  return tokens;
}
