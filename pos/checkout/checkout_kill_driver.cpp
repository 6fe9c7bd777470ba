// Rings up checkouts on a database file until it is killed, for the kill
// test: `checkout_kill_driver <db> <prefs> <round> [<retry request id>]`.
// Each sale goes through the real command table: lines added to the cart
// (kept in <prefs>, as the desktop keeps it), then pos.completeSale. Before
// each completeSale it prints "begin <request id>", after it "done <request
// id> <sale id>", each line flushed, so the test knows which sales were
// answered and which request was in flight when the kill landed. Given a
// request id, it first retries that request with the cart it finds, as the
// payment dialog does after a restart.
#include <cstdio>
#include <string>

#include "api/command_table.h"
#include "platform/memory_storage.h"
#include "platform/native/file_storage.h"
#include "platform/native/native_ports.h"
#include "store/database.h"

namespace {

using Json = nlohmann::json;

class NoCredentials final : public kelvane::platform::CredentialStore {
 public:
  std::optional<std::string> get(const std::string&) override { return std::nullopt; }
  void set(const std::string&, const std::string&) override {}
  void remove(const std::string&) override {}
};

// The payment of sale `n`: cash, card, credit or a mix with a credit split,
// so kills land in every kind of write, the customer's balance included.
Json paymentOf(int n, double total) {
  switch (n % 4) {
    case 0: return {{"paymentMethod", "cash"}, {"amountTendered", total + 100}};
    case 1: return {{"paymentMethod", "card"}};
    case 2: return {{"paymentMethod", "credit"}, {"customerId", "c1"}};
    default:
      return {{"paymentMethod", "mixed"},
              {"customerId", "c1"},
              {"splits", {{{"method", "cash"}, {"amount", 100}}, {{"method", "credit"}, {"amount", total - 100}}}}};
  }
}

int fail(const Json& answer) {
  std::fprintf(stderr, "driver: %s\n", answer.dump().c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: checkout_kill_driver <db> <prefs> <round> [<retry request id>]\n");
    return 64;
  }
  kelvane::platform::SystemClock clock;
  kelvane::platform::OsRandom random;
  kelvane::platform::FileKeyValueStorage local(argv[2]);
  kelvane::platform::MemoryKeyValueStorage session;
  NoCredentials credentials;
  kelvane::platform::PosixFiles files;
  kelvane::platform::LoggingCrashReporter crashes;
  kelvane::platform::Platform ports{clock, random, local, session, credentials, files, crashes};
  kelvane::store::DatabaseOptions options;
  options.checkpointFrames = 50;  // checkpoints often, so kills land in them too
  options.idleCheckpointMs = 1;
  kelvane::store::Database db(ports, argv[1], options);
  db.initDatabase();
  db.setActiveStoreId(std::string("s1"));
  db.setCurrentUser(Json{{"id", "u1"}, {"role", "cashier"}, {"store_id", "s1"}});
  kelvane::api::CommandTable table = kelvane::api::buildCommandTable();
  kelvane::api::CallContext ctx{db};
  const std::string round = argv[3];

  auto complete = [&](const std::string& requestId, int n) -> Json {
    Json cart = table.call(ctx, "pos.getCart", Json::object());
    if (kelvane::api::CommandTable::isError(cart)) return cart;
    Json args = paymentOf(n, cart["total"].get<double>());
    args["requestId"] = requestId;
    std::printf("begin %s\n", requestId.c_str());
    std::fflush(stdout);
    Json answer = table.call(ctx, "pos.completeSale", args);
    if (!kelvane::api::CommandTable::isError(answer)) {
      std::printf("done %s %s\n", requestId.c_str(), answer["saleId"].get<std::string>().c_str());
      std::fflush(stdout);
    }
    return answer;
  };

  if (argc > 4) {
    Json answer = complete(argv[4], 0);
    // A retry whose first try never committed and whose cart was cleared
    // meanwhile finds nothing to sell; any other refusal is a fault.
    if (kelvane::api::CommandTable::isError(answer) && answer["error"]["message"] != "Cart is empty") return fail(answer);
  }
  table.call(ctx, "pos.clearCart", Json::object());
  for (int n = 0;; ++n) {
    for (int line = 0; line < 1 + n % 3; ++line) {
      Json added = table.call(ctx, "pos.addToCart",
                              {{"productId", "p" + std::to_string((n + line * 7) % 10)}, {"quantity", 1 + line}});
      if (kelvane::api::CommandTable::isError(added)) return fail(added);
    }
    Json answer = complete("r" + round + "-" + std::to_string(n), n);
    if (kelvane::api::CommandTable::isError(answer)) return fail(answer);
  }
}
