// Finds the current server host through the directory service.
#pragma once

#include <string_view>

bool IsValidHost(std::string_view host);

// Sets ServerHost and ServerBaseUrl: the directory's answer when usable, else
// the community site's host. Never leaves them empty.
void DiscoverServer();
