// caldrin-cli login: the directory's events (user details, short details, search hits) as
// JSON lines.
#pragma once

#include "tools/cli/JsonEvents.h"

#include <functional>

namespace icq {
class TICQClient;
}

namespace icq::cli {

/// Sets the client's user-details and search events to print their JSON lines: InfoGeneral,
/// InfoWork, InfoPersonal, InfoAbout, InfoEmails, InfoInterests, InfoBackground, InfoShort,
/// SearchHit and SearchEmpty. Codes arrive from the client as their names; texts are
/// converted from Windows-1252.
void ReportDirectoryEvents(TICQClient& Client, const std::function<void(const TJsonLine&)>& Print);

}  // namespace icq::cli
