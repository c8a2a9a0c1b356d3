// The retiming step's connections to the atom netlist's notifier, kept out of
// its header (the signal library is heavy).
#pragma once

#include <boost/signals2/connection.hpp>

#include "retime/vesk_retime.h"

struct VESK_RETIME::NOTIFIER_SLOTS {
  boost::signals2::scoped_connection m_created;
  boost::signals2::scoped_connection m_deleted;
};
