/*
 * Hands database creation to Attachment, adding no steps of its own.
 */
#include "platform/db/create_database.h"

#include "platform/db/attachment.h"

namespace db {

void CreateDatabase(const ConnectionDefinition& definition) {
  Attachment::CreateDatabase(definition);
}

}  // namespace db
