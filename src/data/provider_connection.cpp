/*
 * Each module takes its own new connection from the factory's definition.
 */
#include "data/provider_connection.h"

namespace data {

ProviderConnection::ProviderConnection(const ConnectionFactory& factory)
    : connection_(factory.Agendamento().NewConnection()) {}

}  // namespace data
