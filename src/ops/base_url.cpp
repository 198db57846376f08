/*
 * Builds service URLs by appending fixed paths to a base read from the setup file. Auth and
 * Agendamento go through GetBaseURL, which calls both base getters, and these meet in
 * ReadSetupValue, where the file is located and parsed. The same getters supply the origin policy
 * when no explicit list is given.
 */
#include "ops/base_url.h"

#include "ops/setup_file.h"
#include "platform/text/text.h"

namespace ops {
namespace {

constexpr char kInterna[] = "urlBase";
constexpr char kExterna[] = "urlBaseExterna";

}  // namespace

BaseURL::BaseURL(SetupFileLocator setup_file) : setup_file_(std::move(setup_file)) {}

std::string BaseURL::GetBaseURLInterna() const {
  return ReadSetupValue(kInterna);
}

std::string BaseURL::GetBaseURLExterna() const {
  return ReadSetupValue(kExterna);
}

std::string BaseURL::Auth(bool interno, bool /*force_use_config*/) const {
  return GetBaseURL(interno) + "api/auth/";
}

std::string BaseURL::Agendamento(bool interno, bool /*force_use_config*/) const {
  return GetBaseURL(interno) + "api/agendamentos/";
}

std::string BaseURL::GetBaseURL(bool interno) const {
  // Both are read before choosing, so a broken setup file is reported whichever base is asked for.
  std::string interna = GetBaseURLInterna();
  std::string externa = GetBaseURLExterna();
  return interno ? interna : externa;
}

std::string BaseURL::ReadSetupValue(const char* key) const {
  const std::filesystem::path file = setup_file_();
  const nlohmann::json setup = ReadSetupFile(file);
  const auto member = setup.find(key);
  std::string value;
  // A null member is treated as absent, so it never reaches SetupText.
  if (member != setup.end() && !member->is_null()) value = SetupText(setup, key, file);
  // The path builders append "api/..." directly, so the slash has to be in place here.
  return text::WithTrailingSlash(std::move(value));
}

std::shared_ptr<const web::OriginPolicy> DeploymentOriginPolicy(const BaseURL& base_url,
                                                                const std::optional<std::string>& origins) {
  // Only the presence of the list is tested: an empty string still goes to FromList, and the base
  // URLs are not consulted.
  if (origins) return std::make_shared<const web::OriginPolicy>(web::OriginPolicy::FromList(*origins));
  return std::make_shared<const web::OriginPolicy>(
      web::OriginPolicy::FromUrls({base_url.GetBaseURLInterna(), base_url.GetBaseURLExterna()}));
}

}  // namespace ops
