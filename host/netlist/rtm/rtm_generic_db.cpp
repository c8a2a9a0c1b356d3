#include "rtm/rtm_generic_db.h"

#include <memory>

#include "host_test/host_test.h"

namespace {

std::unique_ptr<RTM_GENERIC_DB>& database() {
  static std::unique_ptr<RTM_GENERIC_DB> db;
  return db;
}

const host_test::RESET_HOOK reset_database([] { database().reset(); });

}  // namespace

RTM_GENERIC_DB* rtm_get_generic_rtm_db() { return database().get(); }

void rtm_write_to_generic_rtm_db(const RTM_GENERIC_DB* db) {
  // Writing the database onto itself keeps it as it is.
  if (db == database().get()) return;
  database() = db ? std::make_unique<RTM_GENERIC_DB>(*db) : nullptr;
}
