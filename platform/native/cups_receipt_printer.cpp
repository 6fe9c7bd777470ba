// The CUPS adapter: one job in raw format on a named queue, over a
// connection of our own so that a server that does not answer is given up
// after the printer's time-out instead of libcups's own minutes.
#include <cups/cups.h>

#include <memory>

#include "platform/native/receipt_printers.h"

namespace kelvane::platform {
namespace {

struct HttpClose {
  void operator()(http_t* http) const { httpClose(http); }
};
using Connection = std::unique_ptr<http_t, HttpClose>;

int giveUp(http_t*, void*) { return 0; }

Connection connectToServer(int timeoutMs) {
  Connection http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, timeoutMs, nullptr));
  if (http) httpSetTimeout(http.get(), timeoutMs / 1000.0, giveUp, nullptr);
  return http;
}

// The reason of the last failed CUPS call, in the cashier's words.
std::string lastFailure(const std::string& queue) {
  const ipp_status_t status = cupsLastError();
  if (status == IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED)
    return "the CUPS queue \"" + queue +
           "\" does not accept raw printer data (CUPS is retiring raw queues); set the printer up by its USB "
           "device or its network address instead";
  if (status == IPP_STATUS_ERROR_NOT_FOUND) return "there is no CUPS queue named \"" + queue + "\"";
  const char* text = cupsLastErrorString();
  return std::string("CUPS refused the receipt (") + (text != nullptr ? text : "no reason given") + ")";
}

}  // namespace

void CupsPrinter::send(std::string_view bytes) {
  Connection http = connectToServer(timeoutMs_);
  if (!http) throw PrinterError("the CUPS print server did not answer");
  const int job = cupsCreateJob(http.get(), queue_.c_str(), "Receipt", 0, nullptr);
  if (job == 0) throw PrinterError(lastFailure(queue_));
  auto cancel = [&](const std::string& reason) {
    cupsCancelJob2(http.get(), queue_.c_str(), job, 0);
    throw PrinterError(reason);
  };
  if (cupsStartDocument(http.get(), queue_.c_str(), job, "receipt", CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE)
    cancel(lastFailure(queue_));
  if (cupsWriteRequestData(http.get(), bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE) cancel(lastFailure(queue_));
  if (cupsFinishDocument(http.get(), queue_.c_str()) > IPP_STATUS_OK_EVENTS_COMPLETE) cancel(lastFailure(queue_));
}

bool cupsPrintingAvailable() { return connectToServer(1000) != nullptr; }

std::vector<std::string> cupsQueueNames() {
  std::vector<std::string> names;
  Connection http = connectToServer(1000);
  if (!http) return names;
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
  ipp_t* response = cupsDoRequest(http.get(), request, "/");  // takes ownership of the request
  if (response == nullptr) return names;
  for (ipp_attribute_t* a = ippFindAttribute(response, "printer-name", IPP_TAG_NAME); a != nullptr;
       a = ippFindNextAttribute(response, "printer-name", IPP_TAG_NAME)) {
    const char* name = ippGetString(a, 0, nullptr);
    if (name != nullptr) names.emplace_back(name);
  }
  ippDelete(response);
  return names;
}

}  // namespace kelvane::platform
