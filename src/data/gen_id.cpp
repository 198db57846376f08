/*
 * Pairs the connection's key generator with its trimmed driver id, which is kept only to name the
 * driver when no generator exists.
 */
#include "data/gen_id.h"

#include <stdexcept>
#include <utility>

#include "platform/text/text.h"

namespace data {

GenIdFactory GenIdFactory::GetInstance(db::Connection* connection) {
  if (connection == nullptr) throw std::invalid_argument("A conexão não está definida");
  return GenIdFactory(db::NewGenerator(*connection), std::string(text::Trim(connection->DriverId())));
}

Generator& GenIdFactory::Generator() {
  // A missing generator surfaces here, on first use, not in GetInstance.
  if (generator_ == nullptr) {
    throw std::runtime_error("Não há gerador de chaves para o driver \"" + driver_id_ + "\" da conexão");
  }
  return *generator_;
}

}  // namespace data
