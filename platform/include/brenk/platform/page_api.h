#pragma once
// The platform's page-side API script: defines window.__SHELL__ (invoke, event.listen,
// event.unlisten) in every page that carries it. The application context lists it among its
// page API scripts.
#include <string_view>

namespace brenk::platform {

std::string_view page_api_script();

}  // namespace brenk::platform
