// A library named as libcurl's (libcurl.so.4) that holds none of its
// functions: what a broken or foreign libcurl looks like to the HTTP client.
extern "C" __attribute__((visibility("default"))) const char* curl_version() {
  return "not libcurl";
}
