/*
 * Builds both kinds of DSP register packer as REGPACK_DSP_PACKER. The pre-route factory assembles
 * the arguments itself from the DSP, family, reporter and modifier and passes true. The post-route
 * factory takes arguments built by the caller and passes false.
 */
#include "regpack/regpack_packer.h"

#include "cut/cut_block_util.h"
#include "regpack/regpack_unpacker.h"

namespace REGPACK {

std::shared_ptr<PACKER> PACKER::create_register_packer(CDB_ATOM_NODE* dsp, std::shared_ptr<REPORTER> reporter,
                                                       DEV_FAMILY_ENUM family,
                                                       std::shared_ptr<NETLIST_MODIFIER> modifier) {
  DSP_REGISTER_PACKER_ARGS args(dsp, family, std::move(reporter));
  args.set_netlist_modifier(std::move(modifier));
  // The second argument is the only thing that tells the packer which of the two cases it is in.
  return std::make_shared<REGPACK_DSP_PACKER>(args, true);
}

std::shared_ptr<PACKER> PACKER::create_dsp_packer(const DSP_REGISTER_PACKER_ARGS& args) {
  return std::make_shared<REGPACK_DSP_PACKER>(args, false);
}

}  // namespace REGPACK
