/*
 * Builds small test designs atom by atom on a device made from a family description. Each
 * constructor makes a device and a HOST_DESIGN named "fixture" that holds an empty atom netlist.
 * The creation methods add pads, LUTs, registers, arithmetic cells and LUT-RAMs, and wire each new
 * input terminal to its driver as it is made. Every atom goes through create(), which puts it in
 * the top netlist or, between enter() and leave(), in a black box's child netlist. Placement, LAB
 * manager, constraint and partition calls write into the design's facade and fitter environment.
 * make_current() hands the design over, so it has to be the last call.
 */
#include "design_builder.h"

#include "a2c/a2c.h"
#include "cdb/cdb_port_names.h"
#include "cut/cut_lutram_util.h"
#include "design/host_design.h"
#include "dev/dev_device.h"
#include "dev/dygr_place_info.h"
#include "fitcc/fitcc_design.h"
#include "fitcc/fitcc_env.h"
#include "fmain/fmain_vpr_facade.h"
#include "msg/msg.h"
#include "place/lab_manager.h"
#include "zhd/zhd.h"

// Takes the atom's single output and, when that gives null, falls back to its sum output; an atom
// with neither fails the assertion.
DESIGN_SOURCE::DESIGN_SOURCE(CDB_ATOM_NODE* atom) : m_oterm(atom->get_single_oterm()) {
  if (!m_oterm) m_oterm = atom->get_output_term_by_type(DB_SUM_OUT);
  MSG_ASSERT(m_oterm != nullptr, "TEST");
}

// Makes a TIED pin with no source, where m_vcc picks the level; apply_pin() and column() tie such
// a terminal to that constant and never apply inversion to it.
DESIGN_PIN DESIGN_PIN::constant(bool vcc) {
  DESIGN_PIN pin;
  pin.m_kind = TIED;
  pin.m_vcc = vcc;
  return pin;
}

// Builds the family's default description with num_labs LABs, then the design on that device; both
// constructors give the design a fresh, empty atom netlist.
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

// Outside a box the name is used as given; inside one it is prefixed, so box "core" and name
// "inner" give the atom "core|inner" in the box's child netlist.
CDB_ATOM_NODE* DESIGN_BUILDER::create(CDB_ATOM_BASIC_TYPE type, const std::string& name) {
  if (!m_box) return netlist().create_node(type, name);
  return m_box->get_child_netlist()->create_node(type, m_box->get_name() + "|" + name);
}

// Connects in the netlist of the input's own atom, so wiring made while inside a black box goes
// into its child netlist rather than the top one.
void DESIGN_BUILDER::connect(DESIGN_SOURCE source, CDB_ATOM_ITERM* iterm) {
  MSG_ASSERT(source.m_oterm != nullptr, "TEST");
  iterm->get_my_node()->get_parent_netlist()->connect(source.m_oterm, iterm);
}

CDB_ATOM_NODE* DESIGN_BUILDER::logic_cell(const std::string& name,
                                          std::initializer_list<DESIGN_SOURCE> drivers,
                                          const CDB_LUTMASK& mask) {
  // At most one driver per data input DATAA..DATAH. Driver j goes to DB_DATAA + j, so drivers {a,
  // b, c} land on DATAA, DATAA+1 and DATAA+2 in that order. The cell gets no outputs here; each
  // caller adds its own.
  MSG_ASSERT(drivers.size() <= DB_DATAH - DB_DATAA + 1, "TEST");
  CDB_ATOM_NODE* cell = create(CDB_ATOM_LCELL_COMB, name);
  int j = 0;
  for (DESIGN_SOURCE driver : drivers)
    connect(driver, cell->create_input_term(static_cast<DB_INPUT_PORT_TYPE>(DB_DATAA + j++)));
  cell->set_lutmask(mask);
  return cell;
}

CDB_ATOM_NODE* DESIGN_BUILDER::input(const std::string& name) {
  CDB_ATOM_NODE* pad = create(CDB_ATOM_IO_PAD, name);
  pad->create_output_term(DB_COMB_OUT);
  return pad;
}

// Reuses input() for the pad and marks its output global, so registers fed by it get global inputs
// in apply_pin(). The output is then registered with the design as a clock of period_ps under the
// pad's name.
CDB_ATOM_OTERM* DESIGN_BUILDER::clock(const std::string& name, int period_ps) {
  CDB_ATOM_OTERM* out = input(name)->get_output_term_by_type(DB_COMB_OUT);
  out->set_global(true);
  m_design->add_clock({name, out, period_ps});
  return out;
}

CDB_ATOM_NODE* DESIGN_BUILDER::output(const std::string& name, DESIGN_SOURCE driver) {
  CDB_ATOM_NODE* pad = create(CDB_ATOM_IO_PAD, name);
  connect(driver, pad->create_input_term(DB_DATA_IN));
  return pad;
}

CDB_ATOM_NODE* DESIGN_BUILDER::lut(const std::string& name,
                                   std::initializer_list<DESIGN_SOURCE> drivers, uint64_t mask) {
  // The mask width is the driver count, so lut("l", {a, b}, 0x6) builds a two-input mask 0x6;
  // ext_lut() always uses the full max_num_inputs width instead.
  CDB_ATOM_NODE* lut = logic_cell(name, drivers, CDB_LUTMASK(static_cast<int>(drivers.size()), mask));
  lut->create_output_term(DB_COMB_OUT);
  return lut;
}

CDB_ATOM_NODE* DESIGN_BUILDER::reg(const std::string& name, DESIGN_SOURCE d, CDB_ATOM_OTERM* clk) {
  // Only the clock is given, so every other control pin stays NONE and gets no terminal.
  return reg(name, d, {.clk = clk});
}

CDB_ATOM_NODE* DESIGN_BUILDER::reg(const std::string& name, DESIGN_SOURCE d,
                                   const DESIGN_REG_PINS& pins) {
  // Creates the output first, then D, then the controls in a fixed order.
  CDB_ATOM_NODE* reg = create(CDB_ATOM_FF, name);
  reg->create_output_term(DB_REG_OUT);
  connect(d, reg->create_input_term(DB_DATA_IN));
  apply_pin(reg, DB_CLOCK, pins.clk);
  apply_pin(reg, DB_ENA, pins.ena);
  apply_pin(reg, DB_SCLR, pins.sclr);
  apply_pin(reg, DB_ACLR, pins.aclr);
  apply_pin(reg, DB_SDATA, pins.sdata);
  apply_pin(reg, DB_SLOAD, pins.sload);
  return reg;
}

void DESIGN_BUILDER::apply_pin(CDB_ATOM_NODE* reg, DB_INPUT_PORT_TYPE type, const DESIGN_PIN& pin) {
  // NONE creates no terminal at all, so the register lacks that port rather than having it
  // unconnected.
  if (pin.m_kind == DESIGN_PIN::NONE) return;
  CDB_ATOM_ITERM* iterm = reg->create_input_term(type);
  // A constant is tied and returns before inversion or the global flag are touched, so m_inverted
  // on a TIED pin has no effect.
  if (pin.m_kind == DESIGN_PIN::TIED) {
    iterm->tie_to_constant(pin.m_vcc);
    return;
  }
  connect(pin.m_source, iterm);
  // Inversion is allowed only on ports the register can invert. connect() above has already
  // asserted that the source is non-null, which covers the dereference below.
  MSG_ASSERT(!pin.m_inverted || reg->has_programmable_inversion(type), "TEST");
  iterm->set_inverted(pin.m_inverted);
  // A clock input is always global. Any other driven input is global exactly when its source
  // output is, for example an ena fed by a clock() output.
  if (type == DB_CLOCK || pin.m_source.m_oterm->is_global()) iterm->set_global(1);
}

CDB_ATOM_NODE* DESIGN_BUILDER::arith(const std::string& name,
                                     std::initializer_list<DESIGN_SOURCE> drivers, uint64_t mask,
                                     CDB_ATOM_NODE* prev, bool shared) {
  CDB_ATOM_NODE* cell = logic_cell(name, drivers, CDB_LUTMASK(static_cast<int>(drivers.size()), mask));
  // Both chains follow one rule: with prev, carry-in comes from prev's carry-out and share-in from
  // prev's share-out. Without prev, each is tied to GND, which starts a new chain.
  const std::pair<DB_INPUT_PORT_TYPE, DB_OUTPUT_PORT_TYPE> chains[] = {{DB_CARRY_IN, DB_CARRY_OUT},
                                                                       {DB_SHARE_IN, DB_SHARE_OUT}};
  for (const auto& [in, out] : chains) {
    CDB_ATOM_ITERM* iterm = cell->create_input_term(in);
    if (prev)
      connect(prev->get_output_term_by_type(out), iterm);
    else
      iterm->tie_to_constant(false);
  }
  // All three outputs are always created, and each is marked for use as its own port type.
  for (DB_OUTPUT_PORT_TYPE out : {DB_SUM_OUT, DB_CARRY_OUT, DB_SHARE_OUT})
    cell->create_output_term(out)->set_usage_as(out);
  // Writes the shared flag in both cases, so false clears it explicitly.
  cell->set_bit(CDB_ATOM_BITS_SHARED_ARITH, shared);
  return cell;
}

CDB_ATOM_NODE* DESIGN_BUILDER::ext_lut(const std::string& name,
                                       std::initializer_list<DESIGN_SOURCE> drivers, uint64_t mask) {
  // The mask width is the maximum input count whatever the number of drivers, so two drivers still
  // get a mask sized for every input.
  CDB_ATOM_NODE* lut = logic_cell(name, drivers, CDB_LUTMASK(CDB_LUTMASK::max_num_inputs, mask));
  lut->create_output_term(DB_COMB_OUT);
  lut->set_bit(CDB_ATOM_BITS_EXTENDED_LUT, true);
  return lut;
}

CDB_ATOM_NODE* DESIGN_BUILDER::post_route_lut(const std::string& name,
                                              std::initializer_list<DESIGN_SOURCE> drivers,
                                              uint64_t mask) {
  // Makes the same atom as lut() and adds the post-route flag.
  CDB_ATOM_NODE* made = lut(name, drivers, mask);
  made->set_bit(CDB_ATOM_BITS_POST_ROUTE_CREATED, true);
  return made;
}

CDB_ATOM_NODE* DESIGN_BUILDER::lutram(const std::string& name, CDB_ATOM_OTERM* clk,
                                      DESIGN_SOURCE data,
                                      std::initializer_list<DESIGN_SOURCE> addresses) {
  CDB_ATOM_NODE* ram = create(CDB_ATOM_LUTRAM, name);
  ram->create_output_term(DB_LUTRAM_OUT);
  // Only CLK0 is created here, while column() creates both CLK0 and CLK1.
  CDB_ATOM_ITERM* clock = ram->create_input_term(DB_CLK0);
  connect(clk, clock);
  clock->set_global(1);
  connect(data, ram->create_input_term(DB_RAM_DATA_IN));
  unsigned i = 0;
  // Each address source drives both the write and the read address bit of the same index, so {a0,
  // a1} feed bits 0 and 1 of both.
  for (DESIGN_SOURCE address : addresses) {
    connect(address, ram->create_input_term(DB_WRITE_ADDRESS, i));
    connect(address, ram->create_input_term(DB_READ_ADDRESS, i++));
  }
  return ram;
}

CDB_ATOM_NODE* DESIGN_BUILDER::column(const std::string& name, const DESIGN_COLUMN& spec) {
  // Requires a clock and a positive depth, and neither address list may be longer than
  // address_bits.
  MSG_ASSERT(spec.clk && spec.words > 0 && spec.write_address.size() <= unsigned(spec.address_bits) &&
                 spec.read_address.size() <= unsigned(spec.address_bits),
             "TEST");
  CDB_ATOM_NODE* ram = create(CDB_ATOM_LUTRAM, name);
  ram->create_output_term(DB_LUTRAM_OUT);
  CDB_ATOM_PARAMETERS& params = ram->get_parameters();
  params.set(CDB_PARAMETER_INT, CUT_LUTRAM_PARAM::ADDRESS_WIDTH, int64_t{spec.address_bits});
  params.set(CDB_PARAMETER_INT, CUT_LUTRAM_PARAM::DATA_WIDTH, int64_t{1});
  params.set(CDB_PARAMETER_INT, CUT_LUTRAM_PARAM::FIRST_ADDRESS, int64_t{0});
  params.set(CDB_PARAMETER_INT, CUT_LUTRAM_PARAM::COLUMN, int64_t{spec.index});
  if (!spec.mif.empty()) params.set(CDB_PARAMETER_STRING, CUT_LUTRAM_PARAM::MIF_FILE, spec.mif);
  // With words 4 the parameters are FIRST_ADDRESS 0, LAST_ADDRESS 3 and DEPTH 4. DATA_WIDTH is
  // fixed at 1, while LOGICAL_WIDTH and COLUMN record the logical memory's width and this column's
  // index.
  params.set(CDB_PARAMETER_INT, CUT_LUTRAM_PARAM::LAST_ADDRESS, int64_t{spec.words - 1});
  params.set(CDB_PARAMETER_INT, CUT_LUTRAM_PARAM::DEPTH, int64_t{spec.words});
  params.set(CDB_PARAMETER_INT, CUT_LUTRAM_PARAM::LOGICAL_WIDTH, int64_t{spec.width});
  // The vector always holds words bits. spec.contents fills bits from 0 upward, the rest keep the
  // vector's initial value, and the whole vector is encoded into CONTENTS.
  ZTL_BOOL_VECTOR contents(static_cast<uint32_t>(spec.words));
  for (std::size_t i = 0; i < spec.contents.size(); ++i) contents.set(static_cast<uint32_t>(i), spec.contents[i]);
  params.set(CDB_PARAMETER_MEMORY_CONTENTS, CUT_LUTRAM_PARAM::CONTENTS, cut_encode_memory_contents(contents));
  // Both clock ports share the same global source and the same inversion.
  for (int type : {DB_CLK0, DB_CLK1}) {
    CDB_ATOM_ITERM* clock = ram->create_input_term(type);
    connect(spec.clk, clock);
    clock->set_global(1);
    clock->set_inverted(spec.clk_inverted);
  }
  // Works like apply_pin() but has no inversion check and no global flag: NONE makes no terminal,
  // TIED ties the terminal, and DRIVEN connects it with the pin's inversion.
  const auto pin = [&](int type, const DESIGN_PIN& given) {
    if (given.m_kind == DESIGN_PIN::NONE) return;
    CDB_ATOM_ITERM* iterm = ram->create_input_term(type);
    if (given.m_kind == DESIGN_PIN::TIED) return iterm->tie_to_constant(given.m_vcc);
    connect(given.m_source, iterm);
    iterm->set_inverted(given.m_inverted);
  };
  // The one ena spec feeds both port 41 and port 42, so they are created or omitted together.
  pin(41, spec.ena);
  pin(42, spec.ena);
  pin(DB_RAM_DATA_IN, spec.data);
  pin(173, spec.write_enable);
  // Every bit below address_bits gets a write and a read terminal even without a source. With
  // address_bits 3 and a two-entry write list, write bits 0 and 1 are connected and bit 2 stays
  // open.
  for (unsigned k = 0; k < unsigned(spec.address_bits); ++k) {
    CDB_ATOM_ITERM* write = ram->create_input_term(DB_WRITE_ADDRESS, k);
    CDB_ATOM_ITERM* read = ram->create_input_term(DB_READ_ADDRESS, k);
    if (k < spec.write_address.size()) connect(spec.write_address[k], write);
    if (k < spec.read_address.size()) connect(spec.read_address[k], read);
  }
  return ram;
}

int DESIGN_BUILDER::lab_at(int x, int y) {
  // Asserts that the site has a legal LAB slot 0 before touching the LAB manager. It reuses the
  // existing LAB id and adds a LAB only when the fetch returns a negative id, so repeated
  // placements at one site share a LAB.
  MSG_ASSERT(m_device->get_die_info()->get_place_info()->get_lab_slot_gid(x, y, 0) != DEV_ILLEGAL_GLOBAL_ID,
             "TEST");
  FMAIN_LAB_MANAGER* labs = m_design->facade().get_lab_mgr();
  const int lab = labs->fetch_lab_id_at_location(x, y);
  return lab >= 0 ? lab : labs->add_lab(x, y);
}

void DESIGN_BUILDER::place(CDB_ATOM_NODE* atom, int x, int y, int slot) {
  const DYGR_PLACE_INFO* place_info = m_device->get_die_info()->get_place_info();
  // The slot selects a device element within the LAB site; an illegal gid fails before any state
  // changes.
  const unsigned gid = place_info->get_lab_slot_gid(x, y, slot);
  MSG_ASSERT(gid != DEV_ILLEGAL_GLOBAL_ID, "TEST");
  atom->set_location(gid, place_info->get_place_block(gid)->get_element_enum());
  atom->set_eplace_location(static_cast<float>(x), static_cast<float>(y));
  FMAIN_LAB_MANAGER* labs = m_design->facade().get_lab_mgr();
  // The slot is split by the manager's fragments per ALE; with 2 fragments per ALE, slot 5 becomes
  // ALE 2, fragment 1.
  labs->add_atom_to_lab(atom, lab_at(x, y), slot / labs->num_frags_per_ale(),
                        slot % labs->num_frags_per_ale());
}

void DESIGN_BUILDER::place_unslotted(CDB_ATOM_NODE* atom, int x, int y) {
  atom->set_eplace_location(static_cast<float>(x), static_cast<float>(y));
  // Passing -1 for both ALE and fragment puts the atom in the LAB without a slot, and no device
  // location is set.
  m_design->facade().get_lab_mgr()->add_atom_to_lab(atom, lab_at(x, y), -1, -1);
}

void DESIGN_BUILDER::slm(CDB_ATOM_NODE* atom, std::vector<int> data) {
  m_design->facade().get_lab_mgr()->restore_slm_data(atom, data);
}

void DESIGN_BUILDER::a2c_constraint(CDB_ATOM_ITERM* iterm) {
  // The symbol list is just the input's own port type, so the input is mapped onto the cell port
  // of that type.
  m_design->get_or_create_a2c().set_atom_mapping(iterm->get_my_node(), iterm,
                                                 {dsym_enum_to_symbol(iterm->get_port_type())});
}

void DESIGN_BUILDER::a2c_metadata(CDB_ATOM_ITERM* iterm) {
  m_design->facade().get_lab_mgr()->set_a2c_metadata(iterm);
}

void DESIGN_BUILDER::constrain(CDB_ATOM_NODE* atom, const FMAIN_LOCKED_CONSTRAINT& box, int source) {
  m_design->fitcc_env().get_design()->add_atom_location_constraint(atom, box, source);
}

void DESIGN_BUILDER::region(int index, const FMAIN_XR& box, bool floating) {
  // The region's bounding box and its only rectangle are both box.
  m_design->fitcc_env().get_xacto_region_list()->set_region(index, {floating, box, {box}});
}

void DESIGN_BUILDER::constrain_to_region(CDB_ATOM_NODE* atom, int index) {
  m_design->fitcc_env().get_design()->set_atom_location_constraint(
      atom->get_id(), FMAIN_LOCATION_CONSTRAINT::in_region(index));
}

CDB_ATOM_NODE* DESIGN_BUILDER::black_box(const std::string& name) {
  CDB_ATOM_NODE* box = create(CDB_ATOM_BLACKBOX, name);
  // The child netlist is where enter(), port_in() and port_out() add atoms.
  box->create_child_netlist();
  return box;
}

CDB_ATOM_NODE* DESIGN_BUILDER::port_in(CDB_ATOM_NODE* box, DESIGN_SOURCE driver) {
  // Indices follow the box's current input count, so successive calls make "core|in0" and
  // "core|in1" on box inputs 0 and 1. Each box input is recorded as hierarchically equivalent to
  // its port's output.
  const unsigned index = static_cast<unsigned>(box->get_input_count());
  CDB_ATOM_ITERM* outside = box->create_input_term(DB_DATA_IN, index);
  connect(driver, outside);
  CDB_ATOM_NODE* port = box->get_child_netlist()->create_node(
      CDB_ATOM_PORT, box->get_name() + "|in" + std::to_string(index));
  CDB_ATOM_NETLIST::set_hier_equivalent(outside, port->create_output_term(DB_COMB_OUT));
  return port;
}

CDB_ATOM_OTERM* DESIGN_BUILDER::port_out(CDB_ATOM_NODE* box, DESIGN_SOURCE driver) {
  // Numbering follows the output count, giving "core|out0", "core|out1"; the inner port's input
  // and the new box output are recorded as equivalents.
  const unsigned index = static_cast<unsigned>(box->get_output_count());
  CDB_ATOM_NODE* port = box->get_child_netlist()->create_node(
      CDB_ATOM_PORT, box->get_name() + "|out" + std::to_string(index));
  CDB_ATOM_ITERM* inside = port->create_input_term(DB_DATA_IN);
  connect(driver, inside);
  CDB_ATOM_OTERM* outside = box->create_output_term(DB_COMB_OUT, index);
  CDB_ATOM_NETLIST::set_hier_equivalent(inside, outside);
  return outside;
}

void DESIGN_BUILDER::enter(CDB_ATOM_NODE* box) {
  MSG_ASSERT(box->get_child_netlist() != nullptr, "TEST");
  // Holds one box at a time: entering another box replaces the current one instead of nesting
  // inside it.
  m_box = box;
}

void DESIGN_BUILDER::leave() { m_box = nullptr; }

ZHD_PARTITION* DESIGN_BUILDER::partition(const std::string& name, CDB_ATOM_NODE* box) {
  // Links the partition to the box through the box's name, not the node pointer.
  return m_design->partitions().get_design(nullptr)->add_reconfigurable_partition(name, box->get_name());
}

void DESIGN_BUILDER::place_pad(CDB_ATOM_NODE* pad, int x, int y, int z) {
  const DYGR_PLACE_INFO* place_info = m_device->get_die_info()->get_place_info();
  // The gid comes from the I/O pad element at (x, y, z); unlike place(), this makes no LAB manager
  // entry.
  const unsigned gid = place_info->get_gid_at(DEV_ELEMENT_IO_PAD, x, y, z);
  MSG_ASSERT(gid != DEV_ILLEGAL_GLOBAL_ID, "TEST");
  pad->set_location(gid, DEV_ELEMENT_IO_PAD);
  pad->set_eplace_location(static_cast<float>(x), static_cast<float>(y));
}

HOST_DESIGN* DESIGN_BUILDER::make_current() {
  // Takes the pointer before the move because m_design is empty afterwards; any later call that
  // reaches m_design would dereference that empty pointer.
  HOST_DESIGN* design = m_design.get();
  HOST_DESIGN::set_current(std::move(m_design));
  return design;
}
