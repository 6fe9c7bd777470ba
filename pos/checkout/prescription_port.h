// What a sale that dispenses a prescription does to the prescription: a
// refill advances its refills, any other dispensing completes it. The
// prescriptions module owns those rules and installs its implementation at
// start-up; until then the default does nothing and the sale only records
// which prescription it dispensed.
#pragma once

#include <string>

#include "store/database.h"

namespace kelvane::pos {

struct PrescriptionDispensing {
  std::string storeId;
  std::string prescriptionId;
  std::string saleId;
  bool isRefill = false;
  std::string correlationId;  // the sale id, for the activity log
};

class PrescriptionPort {
 public:
  virtual ~PrescriptionPort() = default;
  // REQUIRES: inside the sale's transaction; a throw rolls the sale back.
  virtual void dispense(store::Database& db, const PrescriptionDispensing& dispensing) = 0;
};

class NoPrescriptionPort : public PrescriptionPort {
 public:
  void dispense(store::Database&, const PrescriptionDispensing&) override {}
};

// The process-wide port checkout calls; the no-op default until one is
// installed. The installed port must outlive every checkout.
PrescriptionPort& prescriptionPort();
void installPrescriptionPort(PrescriptionPort* port);  // null restores the default

}  // namespace kelvane::pos
