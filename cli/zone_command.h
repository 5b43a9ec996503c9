// The time zones of slowlens-cli: import's --tz and the zone command, which
// shows or sets the store's display zone.
#pragma once

#include <optional>

#include "cli/arguments.h"
#include "cli/commands.h"

class Tdat;

namespace cli {

// import's --tz option.
OptionSpec tzOption();
CommandSpec zoneSpec();

// A UsageError naming the option when --tz or zone's --set names no zone.
void checkZoneOptions(const Invocation& inv);

// Runs the zone command; nothing for any other command.
std::optional<int> runZoneCommand(const Invocation& inv, Tdat& dat, Streams& io);

}  // namespace cli
