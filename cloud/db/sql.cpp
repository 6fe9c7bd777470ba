// The parts of the database port both back ends share; see sql.h.
#include "cloud/db/sql.h"

#include "cloud/db/backends.h"

namespace kelvane::cloud::db {

Value::Value(const Json& v) {
  if (v.is_null()) return;
  if (v.is_boolean()) {
    kind_ = Kind::Integer;
    integer_ = v.get<bool>() ? 1 : 0;
  } else if (v.is_number_integer()) {
    kind_ = Kind::Integer;
    integer_ = v.get<int64_t>();
  } else if (v.is_number_unsigned()) {
    // Beyond int64 only for numbers nobody stores; keep them exact as text
    // rather than wrapping them to a negative integer.
    uint64_t u = v.get<uint64_t>();
    if (u <= static_cast<uint64_t>(INT64_MAX)) {
      kind_ = Kind::Integer;
      integer_ = static_cast<int64_t>(u);
    } else {
      kind_ = Kind::Text;
      text_ = std::to_string(u);
    }
  } else if (v.is_number_float()) {
    kind_ = Kind::Real;
    real_ = v.get<double>();
  } else if (v.is_string()) {
    kind_ = Kind::Text;
    text_ = v.get<std::string>();
  } else {
    kind_ = Kind::Text;
    text_ = v.dump();
  }
}

Params paramsOf(const Json& array) {
  Params out;
  if (!array.is_array()) throw Error(ErrorCode::InvalidArgument, "SQL parameters must be given as an array.");
  out.reserve(array.size());
  for (const Json& v : array) out.emplace_back(v);
  return out;
}

std::optional<Json> Session::one(std::string_view sql, const Params& params) {
  Json rows = query(sql, params);
  if (rows.empty()) return std::nullopt;
  return std::move(rows[0]);
}

bool isPostgresUrl(std::string_view text) {
  return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

std::string maskedUrl(std::string_view url) {
  std::string out(url);
  // user:password@ in the authority.
  size_t scheme = out.find("://");
  if (scheme != std::string::npos) {
    size_t start = scheme + 3;
    size_t end = out.find_first_of("/?#", start);
    if (end == std::string::npos) end = out.size();
    size_t at = out.rfind('@', end);
    if (at != std::string::npos && at >= start) {
      size_t colon = out.find(':', start);
      if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, "***");
    }
  }
  // password=... among the query parameters.
  size_t query = out.find('?');
  while (query != std::string::npos) {
    size_t key = query + 1;
    size_t next = out.find('&', key);
    size_t stop = next == std::string::npos ? out.size() : next;
    if (out.compare(key, 9, "password=") == 0 && key + 9 <= stop) {
      out.replace(key + 9, stop - key - 9, "***");
      next = out.find('&', key);
    }
    query = next;
  }
  return out;
}

std::unique_ptr<Database> Database::open(const std::string& fileOrUrl) {
  DatabaseOptions options;
  (isPostgresUrl(fileOrUrl) ? options.postgresUrl : options.sqlitePath) = fileOrUrl;
  return openDatabase(options);
}

std::unique_ptr<Database> openDatabase(const DatabaseOptions& options) {
  if (!options.postgresUrl.empty()) return openPostgresDatabase(options);
  return openSqliteDatabase(options.sqlitePath);
}

}  // namespace kelvane::cloud::db
