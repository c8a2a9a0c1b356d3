/*
 * Builds printable names of atom terminals for debug messages from one template shared by input
 * and output terminals, and checks at run time that a port symbol lies in an expected namespace.
 * Only namespaces 8 and 9 are instantiated for that check.
 */
#include "design/vesk_debug.h"

#include "cdb/cdb_atom_node.h"
#include "util/vesk_message.h"

namespace {
// Serves both terminal kinds. When hierarchy is requested, the path comes from the terminal's
// owning node, so that node must exist.
template <class TERM>
std::string full_name(const TERM* term, bool with_hierarchy) {
  if (!term) return {};
  std::string name;
  if (with_hierarchy) {
    name = term->get_my_node()->get_string_hpath();
    name += '|';
  }
  name += term->get_wysiwyg_port_name();
  return name;
}
}  // namespace

std::string vesk_iterm_full_name(const CDB_ATOM_ITERM* iterm, bool with_hierarchy) {
  return full_name(iterm, with_hierarchy);
}

std::string vesk_oterm_full_name(const CDB_ATOM_OTERM* oterm, bool with_hierarchy) {
  return full_name(oterm, with_hierarchy);
}

template <int N>
ZSYM vesk_checked_symbol(const ZSYM& symbol) {
  // A mismatch is reported as an internal error that names the symbol's full name and the expected
  // namespace.
  if (symbol.is_null() || symbol.get_namespace() == N) return symbol;
  MSG_INTERNAL_ERROR::report(vesk_format("Symbol %s does not belong to namespace %s",
                                         symbol.get_full_name(), ZSYM::get_namespace_name(N))
                                 .c_str(),
                             "VESK", __FILE__, __LINE__);
}
// These are the only two instantiations, so any other N fails to link.
template ZSYM vesk_checked_symbol<8>(const ZSYM&);
template ZSYM vesk_checked_symbol<9>(const ZSYM&);
