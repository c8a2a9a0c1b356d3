/*
 * Builds a test bed for packing and legalising LABs. The constructor fixes the builder's family
 * and LAB count and adds a 2000 ps clock, tests add atoms through the builder and lut(), and
 * start() then makes the design current and builds the timing netlist, the design context and the
 * modification context in that order. The destructor tears these down in reverse and resets the
 * process.
 */
#include "vesk_legal_fixture.h"

#include "cfg/cfg.h"
#include "core/vesk_startup.h"
#include "fmain/fmain_vpr_facade.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "host_test/host_test.h"
#include "place/lab_manager.h"
#include "tdc/tdc_accessories.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "vesk_design_digest.h"

VESK_LEGAL_FIXTURE::VESK_LEGAL_FIXTURE(DEV_FAMILY_ENUM family, int num_labs) : b(family, num_labs) {
  // The settings are read before any atom is built, so keys an earlier test left behind do not
  // carry over.
  vesk_read_load_time_values();
  clk = b.clock("clk", 2000);
}

VESK_LEGAL_FIXTURE::~VESK_LEGAL_FIXTURE() {
  // The modification context goes first, then the design context, then the timing netlist; the
  // settings are read once more after the process reset.
  VESK_AMU::destroy_instance();
  vesk_delete_design();
  tdc_destroy_timing_netlist();
  host_test::reset_process();
  vesk_read_load_time_values();
}

CDB_ATOM_NODE* VESK_LEGAL_FIXTURE::lut(const std::string& name, int inputs, std::vector<CDB_ATOM_NODE*> sources) {
  while (static_cast<int>(sources.size()) < inputs) sources.push_back(b.input(vesk_format("pad%d", pads++)));
  // The LUT is made with no inputs so that source j lands on type DB_DATAA + j, in order.
  CDB_ATOM_NODE* l = b.lut(name, {}, 0);
  for (int j = 0; j < inputs; ++j)
    b.netlist().connect(sources[j]->get_single_oterm(), l->create_input_term(DB_DATAA + j));
  l->set_lutmask(CDB_LUTMASK(inputs, 0x2));
  return l;
}

// lab_mgr, api and amu stay null until here, so lab_at(), slots() and digest() need start() first.
void VESK_LEGAL_FIXTURE::start(VESK_STRATEGY_TYPE strategy) {
  design = b.make_current();
  lab_mgr = design->facade().get_lab_mgr();
  tdc_create_timing_netlist(*design);
  vesk_create_design(strategy, VESK_OPTIONS{});
  api = VESK_DESIGN::Get()->m_tdb_api.get();
  VESK_AMU::create_instance(true);
  amu = VESK_AMU::Get();
}

int VESK_LEGAL_FIXTURE::lab_at(int x, int y) {
  // A negative id means the site has no LAB yet; the one added there is found on later calls.
  const int lab = lab_mgr->fetch_lab_id_at_location(x, y);
  return lab >= 0 ? lab : lab_mgr->add_lab(x, y);
}

std::vector<CDB_ATOM_NODE*> VESK_LEGAL_FIXTURE::slots(int lab) const { return lab_mgr->lab_slots(lab); }

bool VESK_LEGAL_FIXTURE::all_labs_legal() const {
  std::string why;
  // The design's check runs only when the manager's check passes; the manager's reason is dropped.
  return lab_mgr->verify(&why) && VESK_DESIGN::Get()->check_all_labs_legal();
}

std::string VESK_LEGAL_FIXTURE::digest() const { return vesk_design_digest(*design->netlist(), *lab_mgr); }

// Linear scan that returns the first matching slot.
int VESK_LEGAL_FIXTURE::slot_of(const std::vector<CDB_ATOM_NODE*>& slots, const CDB_ATOM_NODE* atom) {
  for (size_t i = 0; i < slots.size(); ++i)
    if (slots[i] == atom) return static_cast<int>(i);
  return -1;
}

void VESK_LEGAL_FIXTURE::set_option(const char* key, const char* value) {
  // A key set alone would not be seen until the settings are read again.
  cfg_set_value(key, value);
  vesk_read_load_time_values();
}
