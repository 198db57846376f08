// The base of every service: one module per request, owning its datasets and one pooled connection of the
// schedule database, bound to the request's context. It gives every dataset the same setup and knows what the
// request says: its query parameters, its fiscal year and its caller. Writing belongs to the register services
// (ServiceBaseCadastro and its WritePipeline); a service that only reads holds nothing of it.
//
// A service declares its datasets as members and registers them with AddComponent in its constructor; Create
// builds it, sets the components up and binds the context, which is the only way to get one.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "data/connection_factory.h"
#include "data/provider_connection.h"
#include "framework/service_base_context.h"
#include "params/params_handler.h"
#include "params/querys.h"
#include "platform/clock/clock.h"
#include "platform/db/mem_table.h"
#include "platform/db/query.h"

namespace framework {

using Querys = params::Querys;
class ListQuery;

class ServiceBase : public data::ProviderConnection {
 public:
  // Only Create makes services: a service's constructor takes a Key, which nothing else can make.
  class Key {
    friend class ServiceBase;
    Key() = default;
  };

  // A service of type S on the factory's connections, set up and bound to `context` (which may be null).
  template <typename S, typename... Args>
  static std::unique_ptr<S> Create(const data::ConnectionFactory& factory,
                                   std::shared_ptr<const ServiceBaseContext> context, Args&&... args) {
    auto service = std::make_unique<S>(Key{}, factory, std::forward<Args>(args)...);
    // Through the base, whose setup a service may extend but nobody else may call.
    ServiceBase& base = *service;
    base.SetupComponents();
    base.SetContext(std::move(context));
    return service;
  }

  ~ServiceBase() override;

  // Binds the request context; only the first non-null context counts.
  virtual void SetContext(std::shared_ptr<const ServiceBaseContext> context);

  // "bearer <token>" of the caller, for calls to other services.
  std::string GetAccessToken() const;
  db::Connection& GetConnection();
  const ServiceBaseContext* GetContext() const { return context_.get(); }
  // True when the query parameter "ignore-recordcount" is "S" in any case.
  bool IgnorarRecordCount() const;
  // Works on another connection (not owned): the caller's or another service's, whose transaction then holds
  // this module's statements.
  void SetConnection(db::Connection* connection);

  const std::map<std::string, std::string>& QueryParams() const { return query_params_; }
  int Exercicio() const { return exercicio_; }
  // Audit columns and change-log entries take their moments from this clock.
  void SetClock(const clocks::Clock& clock) { clock_ = &clock; }
  std::chrono::system_clock::time_point Now() const { return clock_->Now(); }

  // Turns the request's filters, ordering and paging into statement text.
  params::ParamsHandler& GetParamsHandler() { return params_handler_; }
  const data::ConnectionFactory& Factory() const { return factory_; }

 protected:
  ServiceBase(Key key, const data::ConnectionFactory& factory);

  // Components in declaration order; the setup visits them in this order.
  void AddComponent(db::Query& query);
  void AddComponent(db::MemTable& mem_table);
  // The list's three queries: the record, the count and the search.
  void AddComponent(ListQuery& list_query);

  // Gives every component the setup of the module: queries read all their rows and never take a generated
  // column from a request, memory tables store blank texts as null. A register service adds its write hooks.
  virtual void SetupComponents();
  // The query components of the module, in declaration order.
  Querys Queries() const;

 private:
  using Component = std::variant<db::Query*, db::MemTable*>;

  const data::ConnectionFactory& factory_;
  std::map<std::string, std::string> query_params_;
  db::Connection* connection_ = nullptr;
  params::ParamsHandler params_handler_;
  std::shared_ptr<const ServiceBaseContext> context_;
  int exercicio_ = 0;
  std::vector<Component> components_;
  const clocks::Clock* clock_ = &clocks::RealClock();
};

}  // namespace framework
