// The native printer adapters against stand-ins for real printers: a FIFO
// and a regular file for the device, a loopback listener for the network
// port. Each failure must come back as PrinterError with its reason, never
// as a new file, a hang or a signal.
#include "platform/native/receipt_printers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/fakes/fakes.h"
#include "platform/fakes/loopback_listener.h"

namespace kelvane::platform {
namespace {

// A receipt-sized payload with every byte value, NUL and ESC included.
std::string payload(size_t size) {
  std::string out;
  for (size_t i = 0; i < size; ++i) out += static_cast<char>(i * 7 % 256);
  return out;
}

std::string failureOf(ReceiptPrinter& printer, std::string_view bytes) {
  try {
    printer.send(bytes);
  } catch (const PrinterError& e) {
    return e.what();
  }
  return "(sent)";
}

std::string readAll(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

TEST(DeviceFilePrinter, DeliversEveryByteToAFifoAndToARegularFile) {
  TempDir dir;
  const std::string bytes = payload(200000);  // several times a pipe's buffer

  const std::string fifo = dir.file("lp0");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    int fd = ::open(fifo.c_str(), O_RDONLY);
    received = readAll(fd);
    ::close(fd);
  });
  // The printer opens without blocking and finds no reader until the
  // thread has reached its open().
  DeviceFilePrinter printer(fifo, 2000);
  for (int attempt = 0;; ++attempt) {
    std::string failure = failureOf(printer, bytes);
    if (failure == "(sent)") break;
    ASSERT_EQ(failure, "no printer at " + fifo);
    ASSERT_LT(attempt, 400);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  reader.join();
  EXPECT_EQ(received, bytes);

  const std::string file = dir.file("capture.bin");
  std::ofstream(file).put('\0');
  DeviceFilePrinter(file, 2000).send(bytes);
  std::ifstream in(file, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  EXPECT_EQ(all.str(), bytes);
}

TEST(DeviceFilePrinter, FailuresNameTheirReasonAndCreateNothing) {
  TempDir dir;
  const std::string absent = dir.file("usb-lp7");
  EXPECT_EQ(failureOf(*openReceiptPrinter({.kind = PrinterAddress::Kind::Device, .devicePath = absent}), "x"),
            "no printer at " + absent);
  EXPECT_FALSE(::access(absent.c_str(), F_OK) == 0) << "a missing device must not become a new file";

  const std::string noReader = dir.file("lp-no-reader");
  ASSERT_EQ(::mkfifo(noReader.c_str(), 0600), 0);
  EXPECT_EQ(failureOf(*openReceiptPrinter({.kind = PrinterAddress::Kind::Device, .devicePath = noReader}), "x"),
            "no printer at " + noReader);

  EXPECT_EQ(failureOf(*openReceiptPrinter({.kind = PrinterAddress::Kind::Device, .devicePath = dir.file("")}), "x"),
            dir.file("") + " is not a printer");
}

TEST(DeviceFilePrinter, APrinterThatStopsTakingDataTimesOut) {
  TempDir dir;
  const std::string fifo = dir.file("lp-stuck");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // open, but never reads
  ASSERT_GE(reader, 0);
  DeviceFilePrinter printer(fifo, 200);
  EXPECT_EQ(failureOf(printer, payload(1 << 20)), fifo + " took no data for 1 second (is it on, with paper?)");
  ::close(reader);
}

// A reader that closed in the middle of a receipt raised SIGPIPE, whose
// default action ends the whole program; it must be a printer error.
TEST(DeviceFilePrinter, AReaderGoingAwayMidReceiptIsAnErrorNotASignal) {
  TempDir dir;
  const std::string fifo = dir.file("lp-gone");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::close(reader);
  });
  DeviceFilePrinter printer(fifo, 3000);
  EXPECT_EQ(failureOf(printer, payload(1 << 20)), fifo + " stopped taking data");
  closer.join();
}

TEST(NetworkPrinter, DeliversEveryByteToTheListeningPort) {
  LoopbackListener listener;
  listener.acceptOne();
  const std::string bytes = payload(300000);
  openReceiptPrinter({.kind = PrinterAddress::Kind::Network, .host = "127.0.0.1", .port = listener.port()})
      ->send(bytes);
  EXPECT_EQ(listener.received(), bytes);
}

TEST(NetworkPrinter, ARefusingPortAndAnUnreachableServerNameTheirReason) {
  int port;
  {
    LoopbackListener closed;  // bound, never listening: connections are refused
    port = closed.port();
    NetworkPrinter printer("127.0.0.1", port, 1000);
    EXPECT_EQ(failureOf(printer, "x"), "connection refused by 127.0.0.1:" + std::to_string(port));
  }

  // CUPS at a port nobody answers: the CUPS adapter gives up with a reason.
  ::setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
  CupsPrinter cups("receipts", 1000);
  EXPECT_EQ(failureOf(cups, "x"), "the CUPS print server did not answer");
  EXPECT_FALSE(cupsPrintingAvailable());
  EXPECT_TRUE(cupsQueueNames().empty());
}

TEST(UnavailableReceiptPrinter, AnswersThatTheBrowserCannotPrintDirectly) {
  UnavailableReceiptPrinter printer;
  EXPECT_EQ(failureOf(printer, "x"), "Direct printing is not available in the browser.");
}

}  // namespace
}  // namespace kelvane::platform
