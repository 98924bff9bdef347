#include "server/settings.h"

namespace server {
namespace {

std::string& apiKeySetting() {
  static std::string key;
  return key;
}

}  // namespace

const std::string& apiKey() { return apiKeySetting(); }
void setApiKey(std::string key) { apiKeySetting() = std::move(key); }

}  // namespace server
