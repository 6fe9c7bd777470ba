/*
 * Keeps the installed port as an unowned atomic pointer that each lookup reads afresh, answering
 * one shared no-op object while it is null.
 */
#include "pos/checkout/prescription_port.h"

#include <atomic>

namespace kelvane::pos {
namespace {

std::atomic<PrescriptionPort*>& installed() {
  static std::atomic<PrescriptionPort*> port{nullptr};
  return port;
}

}  // namespace

PrescriptionPort& prescriptionPort() {
  static NoPrescriptionPort none;
  PrescriptionPort* port = installed().load();
  return port ? *port : none;
}

void installPrescriptionPort(PrescriptionPort* port) { installed().store(port); }

}  // namespace kelvane::pos
