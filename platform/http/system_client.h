#pragma once
// The HTTP client of this build: libcurl on the desktop, the browser's fetch in a page.
#ifdef __EMSCRIPTEN__
#include "platform/web/fetch_client.h"
namespace px {
using SystemHttpClient = web::FetchHttpClient;
}
#else
#include "platform/http/curl_client.h"
namespace px {
using SystemHttpClient = CurlHttpClient;
}
#endif
