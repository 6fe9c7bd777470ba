// What the System tab shows about this program and device: the application
// version, the build (first 8 characters of the build identifier, or
// "local"), and the device's label and id as the cloud knows them.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "store/database.h"

namespace kelvane::settings {

using Json = nlohmann::json;

// "local" for an empty or "local" identifier, else its first 8 characters.
std::string shortBuild(const std::string& buildSha);

// {productName "Kelvane", version, build, deviceLabel ("Unnamed device"
// when empty), deviceId}. Creates and stores the device id on first use.
Json systemInfo(store::Database& db, const std::string& deviceLabel);

}  // namespace kelvane::settings
