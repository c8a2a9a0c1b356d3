/*
 * Parses memory-initialisation files of one fixed header shape into one-bit-per-word columns, and
 * hands those columns to the Verilog writer. vesk_read_mif checks the header line by line, then
 * every data row. The callback from vesk_mif_column_contents parses a file on the first request
 * for any of its columns. Later columns of that file come from its cache.
 */
#include "vesk_mif_reader.h"

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "cut/cut_block_util.h"

namespace {

// Takes one line of the form KEY=value; and keeps only the value; "WIDTH=8;" gives "8", from
// substr(6, 1).
bool header_value(std::istream& in, const std::string& key, std::string& value) {
  std::string line;
  if (!std::getline(in, line) || line.rfind(key + "=", 0) != 0 || line.back() != ';') return false;
  value = line.substr(key.size() + 1, line.size() - key.size() - 2);
  return true;
}

bool whole_number(const std::string& text, int& value) {
  // At most nine digits, so stoi cannot overflow an int; signs, spaces and empty text are refused.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::stoi(text);
  return true;
}

}  // namespace

bool vesk_read_mif(const std::string& path, std::vector<ZTL_BOOL_VECTOR>& columns, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot open";
    return false;
  }
  std::string width_text, depth_text, radix, line;
  int width = 0, depth = 0;
  if (!header_value(in, "WIDTH", width_text) || !whole_number(width_text, width) ||
      !header_value(in, "DEPTH", depth_text) || !whole_number(depth_text, depth) || !std::getline(in, line) ||
      !line.empty() || !header_value(in, "ADDRESS_RADIX", radix) || radix != "UNS" ||
      !header_value(in, "DATA_RADIX", radix) || radix != "BIN" || !std::getline(in, line) || !line.empty() ||
      !std::getline(in, line) || line != "CONTENT BEGIN") {
    error = path + ": not a WIDTH/DEPTH/UNS/BIN header";
    return false;
  }
  // Every column is replaced by depth zero bits, so nothing already in `columns` survives.
  columns.assign(static_cast<std::size_t>(width), ZTL_BOOL_VECTOR(static_cast<uint32_t>(depth)));
  std::vector<bool> seen(static_cast<std::size_t>(depth), false);
  while (std::getline(in, line) && line != "END;") {
    // "\t<address> :\t<width digits>;"
    const std::size_t colon = line.find(" :\t");
    int address = -1;
    if (line.empty() || line[0] != '\t' || colon == std::string::npos ||
        !whole_number(line.substr(1, colon - 1), address) || address >= depth || seen[address]) {
      error = path + ": bad or repeated address in '" + line + "'";
      return false;
    }
    const std::string digits = line.substr(colon + 3);
    if (digits.size() != static_cast<std::size_t>(width) + 1 || digits.back() != ';' ||
        digits.find_first_not_of("01") != static_cast<std::size_t>(width)) {
      error = path + ": row of address " + std::to_string(address) + " is not " + std::to_string(width) + " bits";
      return false;
    }
    seen[address] = true;
    // A row's last digit is column 0: with width 4, the row "0010;" sets column 1 only.
    for (int c = 0; c < width; ++c) columns[c].set(static_cast<uint32_t>(address), digits[width - 1 - c] == '1');
  }
  // The loop also stops at end of file, and this check tells that case apart from a real END;.
  if (line != "END;") {
    error = path + ": no END;";
    return false;
  }
  // Repeated addresses were refused above, so this finds only gaps below DEPTH.
  for (int address = 0; address < depth; ++address)
    if (!seen[address]) {
      error = path + ": address " + std::to_string(address) + " missing";
      return false;
    }
  return true;
}

VLGO_COLUMN_CONTENTS vesk_mif_column_contents() {
  auto files = std::make_shared<std::map<std::string, std::vector<ZTL_BOOL_VECTOR>>>();
  // The shared map outlives single calls and is shared by copies of the callback, so a file that
  // parsed is read only once. A file that fails throws and is not cached.
  return [files](const CDB_ATOM_NODE* column) {
    const std::string path = CUT_RAM_UTIL::get_mif_file(column);
    auto it = files->find(path);
    if (it == files->end()) {
      std::vector<ZTL_BOOL_VECTOR> columns;
      std::string error;
      if (!vesk_read_mif(path, columns, error)) throw std::runtime_error(error);
      it = files->emplace(path, std::move(columns)).first;
    }
    const int index = CUT_RAM_UTIL::get_column_index(column);
    if (index < 0 || static_cast<std::size_t>(index) >= it->second.size())
      throw std::runtime_error(path + " has no column " + std::to_string(index));
    return it->second[static_cast<std::size_t>(index)];
  };
}
