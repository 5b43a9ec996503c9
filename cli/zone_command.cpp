// The zone command and import's --tz (see zone_command.h).
#include "cli/zone_command.h"

#include <stdexcept>

#include "base/time_zone.h"
#include "cli/app.h"
#include "store/uData.h"

namespace cli {

OptionSpec tzOption() {
    return {"tz", "ZONE", false, false,
            "the zone of the files' local times (old-style '# Time:' lines): +hh:mm, -hh:mm, "
            "+hhmm, Z or UTC, or a tz database name such as Asia/Shanghai; default: the zone an "
            "earlier import of the file used, else the store's display zone (see 'zone')"};
}

CommandSpec zoneSpec() {
    return {"zone",
            "",
            0,
            0,
            "show the store's display zone, or set it while the store is empty",
            {{"set", "ZONE", false, false,
              "record ZONE (as --tz of import takes it) as the display zone; refused once the "
              "store holds runs"}},
            "Run times are stored in the wall time of one zone, the store's display zone, so\n"
            "that ranges and days mean its days whatever zone each log was written in: an\n"
            "import reads a file's local times in the file's zone (import --tz), times that\n"
            "name their zone (Z, +08:00) and SET timestamps in theirs, and stores them in the\n"
            "display zone. The first import records this computer's zone (TZ, else\n"
            "/etc/timezone, else /etc/localtime, else UTC) unless 'zone --set' chose one\n"
            "before; later imports, also on another computer, keep to the recorded zone. A\n"
            "store filled before zones were kept has none: its times stay as the logs wrote\n"
            "them."};
}

// Only zone's --set and import's --tz are checked; for any other command, or when the option is
// absent, nothing happens. An invalid_argument from the parse becomes a UsageError prefixed by the
// option, such as --tz: followed by the parser's message; other exceptions pass through unchanged.
void checkZoneOptions(const Invocation& inv) {
    const std::string_view cmd = inv.command->name;
    const char* option = cmd == "zone" ? "set" : cmd == "import" ? "tz" : nullptr;
    if (!option || !inv.has(option)) return;
    try {
        // The parsed zone is dropped: this call only proves that the value parses.
        slowlens::TimeZone::parse(inv.value(option));
    } catch (const std::invalid_argument& e) {
        throw UsageError("--" + std::string(option) + ": " + e.what());
    }
}

std::optional<int> runZoneCommand(const Invocation& inv, Tdat& dat, Streams& io) {
    // Any other command yields no status and is left untouched.
    if (inv.command->name != "zone") return std::nullopt;
    if (inv.has("set")) {
        dat.setDisplayZone(inv.value("set"));
        // The name printed is read back from the store after setting, not taken from the text
        // given on the command line.
        io.out << "display zone of " << dat.databasePath().string() << ": "
               << dat.displayZone().name << '\n';
        return kExitOk;
    }
    // Without --set the zone is only read; each kind handled here prints its own line, and the
    // command ends with kExitOk whatever the kind.
    const store::StoreZone z = dat.displayZone();
    switch (z.kind) {
        case store::StoreZone::Kind::Recorded:
            io.out << z.name << '\n';
            break;
        // No zone is recorded yet, so the name shown is the one this computer supplies.
        case store::StoreZone::Kind::Computer:
            io.out << z.name << " (this computer's zone: none recorded yet, the first import "
                   << "records it)\n";
            break;
        // The stored runs carry no zone, so the line starts with the word none in place of a zone
        // name.
        case store::StoreZone::Kind::None:
            io.out << "none (the stored runs were imported before the store kept a zone: their "
                   << "times are as the logs wrote them)\n";
            break;
    }
    return kExitOk;
}

}  // namespace cli
