/*
 * Builds, on first use, a table of 40 user texts for rule flag bits: each bit gets a numbered
 * generic sentence, and the four named flags then get their own texts.
 */
#include "amm/amm_atom_mod_ops.h"

#include <fmt/format.h>

#include <array>
#include <string>

namespace {

constexpr int flag_text_count = 40;

std::array<std::string, flag_text_count> make_texts() {
  std::array<std::string, flag_text_count> texts;
  // Example: bit 3 reads "Atom modification rule 3 applies".
  for (int bit = 0; bit < flag_text_count; ++bit)
    texts[bit] = fmt::format("Atom modification rule {} applies", bit);
  texts[AMM_FLAG_NOT_MODIFIABLE] = "Atom is not modifiable";
  texts[AMM_FLAG_GLOBAL_LOADS] = "Output drives global signals";
  texts[AMM_FLAG_CLOCK_LOADS] = "Output drives clock inputs";
  texts[AMM_FLAG_ASYNC_LOADS] = "Output drives asynchronous inputs";
  return texts;
}

}  // namespace

const char* amm_get_flag_user_str(int bit) {
  static const std::array<std::string, flag_text_count> texts = make_texts();
  // Negative bits and bits of 40 or more give null; the table is static, so returned pointers stay
  // valid.
  return bit >= 0 && bit < flag_text_count ? texts[bit].c_str() : nullptr;
}
