/*
 * Holds the insert for agendamento_log and the column name parts to ignore. The statement has no
 * :ID_LOG, and its colon names must match LogImpl's Field methods, because WriteEntries binds by
 * them.
 */
#include "changelog/log_data_base.h"

namespace changelog {

std::shared_ptr<const LogDataBase> LogImpl::New() {
  return std::make_shared<const LogImpl>();
}

std::string LogImpl::SQLInsert() const {
  return "insert into agendamento_log (DATA_LOG, HORA_LOG, USUARIO_LOG, ACAO_LOG, TABELA_LOG, TEXTO_LOG) values "
         "(:DATA_LOG, :HORA_LOG, :USUARIO_LOG, :ACAO_LOG, :TABELA_LOG, :TEXTO_LOG)";
}

std::vector<std::string> LogImpl::IgnoredFields() const {
  return {"DTA_INC_", "LOGIN_INC_", "DTA_ALT_", "LOGIN_ALT_"};
}

}  // namespace changelog
