#include "data/provider_connection.h"

namespace data {

ProviderConnection::ProviderConnection(const ConnectionFactory& factory)
    : connection_(factory.Agendamento().NewConnection()) {}

nlohmann::json ProviderConnection::StartProcessJsonFile(const std::string&) {
  return nullptr;
}

void ProviderConnection::EndProcess(const std::string&, const std::string&) {}

}  // namespace data
