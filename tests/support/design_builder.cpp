#include "design_builder.h"

#include "design/host_design.h"
#include "dev/dev_device.h"
#include "dev/dygr_place_info.h"
#include "fmain/fmain_vpr_facade.h"
#include "msg/msg.h"
#include "place/lab_manager.h"

DESIGN_BUILDER::DESIGN_BUILDER(DEV_FAMILY_ENUM family, int num_labs)
    : m_device(dev_create_device(dev_default_description(family, num_labs))) {
  m_design = std::make_unique<HOST_DESIGN>("fixture", m_device, std::make_shared<CDB_ATOM_NETLIST>());
}

DESIGN_BUILDER::DESIGN_BUILDER(const DEV_DEVICE_DESCRIPTION& description)
    : m_device(dev_create_device(description)) {
  m_design = std::make_unique<HOST_DESIGN>("fixture", m_device, std::make_shared<CDB_ATOM_NETLIST>());
}

DESIGN_BUILDER::~DESIGN_BUILDER() = default;

CDB_ATOM_NETLIST& DESIGN_BUILDER::netlist() { return *m_design->netlist(); }

CDB_ATOM_NODE* DESIGN_BUILDER::input(const std::string& name) {
  CDB_ATOM_NODE* pad = netlist().create_node(CDB_ATOM_IO_PAD, name);
  pad->create_output_term(DB_COMB_OUT);
  return pad;
}

CDB_ATOM_OTERM* DESIGN_BUILDER::clock(const std::string& name, int period_ps) {
  CDB_ATOM_OTERM* out = input(name)->get_output_term_by_type(DB_COMB_OUT);
  out->set_global(true);
  m_design->add_clock({name, out, period_ps});
  return out;
}

CDB_ATOM_NODE* DESIGN_BUILDER::output(const std::string& name, CDB_ATOM_NODE* driver) {
  CDB_ATOM_NODE* pad = netlist().create_node(CDB_ATOM_IO_PAD, name);
  netlist().connect(driver->get_single_oterm(), pad->create_input_term(DB_DATA_IN));
  return pad;
}

CDB_ATOM_NODE* DESIGN_BUILDER::lut(const std::string& name,
                                   std::initializer_list<CDB_ATOM_NODE*> drivers, uint64_t mask) {
  CDB_ATOM_NODE* lut = netlist().create_node(CDB_ATOM_LCELL_COMB, name);
  lut->create_output_term(DB_COMB_OUT);
  int j = 0;
  for (CDB_ATOM_NODE* driver : drivers)
    netlist().connect(driver->get_single_oterm(),
                      lut->create_input_term(static_cast<DB_INPUT_PORT_TYPE>(DB_DATAA + j++)));
  lut->set_lutmask(CDB_LUTMASK(j, mask));
  return lut;
}

CDB_ATOM_NODE* DESIGN_BUILDER::reg(const std::string& name, CDB_ATOM_NODE* d,
                                   CDB_ATOM_OTERM* clk) {
  CDB_ATOM_NODE* reg = netlist().create_node(CDB_ATOM_FF, name);
  reg->create_output_term(DB_REG_OUT);
  netlist().connect(d->get_single_oterm(), reg->create_input_term(DB_DATA_IN));
  CDB_ATOM_ITERM* clock = reg->create_input_term(DB_CLOCK);
  netlist().connect(clk, clock);
  clock->set_global(1);
  return reg;
}

void DESIGN_BUILDER::place(CDB_ATOM_NODE* atom, int x, int y, int slot) {
  const DYGR_PLACE_INFO* place_info = m_device->get_die_info()->get_place_info();
  const unsigned gid = place_info->get_lab_slot_gid(x, y, slot);
  MSG_ASSERT(gid != DEV_ILLEGAL_GLOBAL_ID, "TEST");
  atom->set_location(gid, place_info->get_place_block(gid)->get_element_enum());
  atom->set_eplace_location(static_cast<float>(x), static_cast<float>(y));
  FMAIN_LAB_MANAGER* labs = m_design->facade().get_lab_mgr();
  int lab = labs->fetch_lab_id_at_location(x, y);
  if (lab < 0) lab = labs->add_lab(x, y);
  labs->add_atom_to_lab(atom, lab, slot / labs->num_frags_per_ale(), slot % labs->num_frags_per_ale());
}

void DESIGN_BUILDER::place_pad(CDB_ATOM_NODE* pad, int x, int y, int z) {
  const DYGR_PLACE_INFO* place_info = m_device->get_die_info()->get_place_info();
  const unsigned gid = place_info->get_gid_at(DEV_ELEMENT_IO_PAD, x, y, z);
  MSG_ASSERT(gid != DEV_ILLEGAL_GLOBAL_ID, "TEST");
  pad->set_location(gid, DEV_ELEMENT_IO_PAD);
  pad->set_eplace_location(static_cast<float>(x), static_cast<float>(y));
}

HOST_DESIGN* DESIGN_BUILDER::make_current() {
  HOST_DESIGN* design = m_design.get();
  HOST_DESIGN::set_current(std::move(m_design));
  return design;
}
