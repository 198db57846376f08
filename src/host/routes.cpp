#include "host/pipeline.h"
#include "platform/web/middlewares.h"

namespace host {

void Routes(Pipeline& pipeline) {
  auto& app = pipeline.app;
  app.SetPrefix("/quorvane/api");
  app.Use(web::Jhonson("UTF-8"));
  app.Use(web::OctetStream());
  app.Use(web::HandleException());
  app.Use(pipeline.logger.Callback());
  app.Listen();
}

}  // namespace host
