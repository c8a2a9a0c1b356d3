// Splits a line into tokens at separator characters. Runs of separators, and
// separators at either end, give no empty tokens.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class ZTL_TOKENIZER {
 public:
  // `separators`: every character in it ends a token. This host supports the
  // plain form only: separators are not returned as tokens, there are no quote,
  // closing-quote or escape characters, and quotes are not kept; other settings
  // are a template-library check failure.
  ZTL_TOKENIZER(const char* separators, bool return_separators, const char* quotes,
                const char* closing_quotes, const char* escapes, bool keep_quotes);

  std::vector<std::string> tokenize(std::string_view text) const;

 private:
  std::string m_separators;
};
