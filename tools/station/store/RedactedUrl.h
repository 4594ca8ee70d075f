#pragma once

#include <string>

// A store's URL as every message and hint shows it: a password someone put in it anyway
// is taken out (postgresql://user:password@host keeps the user; a password=...
// parameter goes), the rest kept as it was given, so that it still names the store.
// libpq's own files and environment are the place for a password.
std::string redactedUrl(const std::string& url);
